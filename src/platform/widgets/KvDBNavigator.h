#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

#include "platform/db/DataSource.h"

namespace kvdb {
class DataSource;
}

namespace kv {

// Buttons of a data-set navigator, in the order they stand.
enum class NavButton { First, PriorPage, Prior, Next, NextPage, Last, Insert, Delete, Edit, Post, Cancel, Refresh, Custom };

// A row of buttons that moves and edits a data source's set, with an info
// text whose "[RecordIndex]" and "[RecordCount]" are filled in. A click first
// goes to buttonClick(); a handler that sets `handled` replaces the button's
// own action. Buttons are enabled as the set's state allows.
class DBNavigator : public QWidget
{
    Q_OBJECT
public:
    explicit DBNavigator(QWidget *parent = nullptr);

    kvdb::DataSource *DataSource() const { return m_source; }
    void setDataSource(kvdb::DataSource *source);

    void setButtonVisible(NavButton button, bool visible);
    bool isButtonVisible(NavButton button) const;
    QToolButton *button(NavButton button) const { return m_buttons.value(int(button)); }
    // An extra button after the standard ones; its index is passed as `custom`.
    QToolButton *addCustomButton(const QIcon &icon, const QString &hint);
    QToolButton *customButton(int index) const { return m_custom.value(index); }

    void setInfoText(const QString &format);
    QString infoText() const;

    // With a question set, the Delete button's own action asks first
    // (confirmDelete) with the text it returns, naming the current record,
    // and any answer but Yes keeps the record. A record being inserted is
    // dropped without a question: nothing of it is stored yet.
    void setDeleteQuestion(std::function<QString()> text) { m_deleteQuestion = std::move(text); }

    // Runs a button as a click would (the handler first).
    void click(NavButton button, int custom = -1);

signals:
    void buttonClick(kv::NavButton button, int custom, bool &handled);

private:
    void runDefault(NavButton button);
    void updateState();

    QPointer<kvdb::DataSource> m_source;
    QHash<int, QToolButton *> m_buttons;
    QList<QToolButton *> m_custom;
    QLabel *m_info = nullptr;
    QString m_format;
    std::function<QString()> m_deleteQuestion;
};

} // namespace kv
