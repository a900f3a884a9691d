// Gauge binding and styling of the engine: the attached scale is styled from
// the scale's display row and shows each reading.
#include "DMScale.h"
#include "DMScaleRows.h"

#include "GaugeControlHelpers.h"
#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"
#include "platform/db/Field.h"
#include "platform/gauge/KvGaugeColor.h"
#include "scalesettings/DMScaleSettingsAP.h"
#include "scalesettings/ScaleSettingsSchema.h"

#include <QMetaObject>
#include <QtDebug>

#include <exception>

namespace col = scaleschema;

namespace {


// Gives null for a null scale and for any other scale type, so callers use the result as both the
// test and the pointer. The static_cast relies on a scale reporting Digital only when it really is
// a GaugeDigitalScale.
kv::GaugeDigitalScale *asDigital(kv::GaugeScale *scale)
{
    // Asked at every packet: the type is cheaper to read than a dynamic_cast.
    return scale && scale->scaleType() == kv::GaugeScaleType::Digital ? static_cast<kv::GaugeDigitalScale *>(scale)
                                                                      : nullptr;
}

kv::GaugeQuantitativeScale *asQuantitative(kv::GaugeScale *scale)
{
    // A null scale passes through the cast as null, so callers need no check of their own before
    // asking.
    return dynamic_cast<kv::GaugeQuantitativeScale *>(scale);
}

// The display row's values that the styling takes, however they were read.
struct DigitalLook
{
    // The colours stay platform colour values here and are converted only when they are put on the
    // gauge.
    qint32 pixelColorOn = 0;
    qint32 pixelColorOff = 0;
    // Not read by applyDigitalColours: callers copy it into PixelColorMotion, from which
    // ShowOnDigitalGauge colours a moving weight.
    qint32 pixelColorMotion = 0;
    qint32 backgroundColor = 0;
    bool backgroundVisible = false;
};

// Segment colours and the control's background (steps 5 and 6). True when
// the control was coloured, false when it became transparent.
bool applyDigitalColours(kv::GaugeDigitalScale *scale, const DigitalLook &look)
{
    if (look.backgroundVisible) {
        // With a background shown, both row colours are ignored and the segments go back to the
        // gauge's default colour.
        scale->setSegmentColorOn(kv::kGaugeDefaultColor);
        scale->setSegmentColorOff(kv::kGaugeDefaultColor);
    } else {
        scale->setSegmentColorOn(kv::gaugeAlphaColorFromPlatform(look.pixelColorOn));
        scale->setSegmentColorOff(kv::gaugeAlphaColorFromPlatform(look.pixelColorOff));
    }
    kv::GaugeControl *control = scale->control();
    // The segments are already coloured at this point; only the control's part is skipped when the
    // scale sits on no control.
    if (!control)
        return false;
    if (look.backgroundVisible) {
        control->setTransparent(true);
        return false;
    }
    // Skins here are application palettes with no gauge element of their own,
    // so the control's own colour carries the background in every look.
    control->setTransparent(false);
    control->setColor(kv::colorFromPlatform(look.backgroundColor));
    return true;
}

// A weight text on a dial or bar: the number in thousands and the text as
// its first caption. A text that is no number changes nothing.
void showTextOnQuantitative(kv::GaugeQuantitativeScale *scale, const QString &text)
{
    const std::optional<double> number = DisplayTextToNumber(text);
    if (!number)
        return;
    // A reading of 12500 sets the scale value to 12.5, while the caption below still shows the
    // text in full.
    SetGaugeScaleValue(scale, float(*number / 1000.0));
    if (kv::GaugeScaleCaption *caption = scale->captions().first())
        caption->setText(text);
}

} // namespace

int TDMScale::CaptionFormatDigitCount(const QString &captionFormat)
{
    // The point takes no digit of its own: "00000.0" has 7 characters and gives 6 digits. Only one
    // is taken off however many points the format holds, and an empty format gives 0.
    int count = int(captionFormat.size());
    if (captionFormat.contains(QLatin1Char('.')))
        --count;
    return count;
}

bool TDMScale::GaugeScaleIsDigital() const
{
    // Also false while no gauge is attached.
    return asDigital(GaugeScale) != nullptr;
}

// --- attaching

void TDMScale::AttachGaugeScale(kv::GaugeScale *scale)
{
    // Stored before the null check, so attaching null detaches the gauge: the show methods then
    // find no scale and do nothing. The pointer is kept raw, so it has to be replaced before the
    // scale goes away.
    GaugeScale = scale;
    if (!scale)
        return;
    TDMScaleSettings *store = GetScaleSettings();
    if (auto *digital = asDigital(scale)) {
        // The whole styling runs inside one beginUpdate/endUpdate pair. Every way out must reach
        // endUpdate, which is why the catch below closes the pair before it rethrows.
        kv::GaugeControl *control = digital->control();
        if (control)
            control->beginUpdate();
        try {
            digital->setDigitCount(CaptionFormatDigitCount(store->GetCaptionFormat()));
            digital->setStyleName(store->GetStyleName());
            // Only the low byte of the stored mode is used, so 258 would give mode 2.
            digital->setDisplayModeOrdinal(store->GetDisplayMode() & 0xFF);
            DigitalLook look;
            look.backgroundVisible = store->GetBackgroundVisible() != 0;
            digital->setShowBackground(look.backgroundVisible);
            look.pixelColorOn = store->GetPixelColorOn();
            look.pixelColorOff = store->GetPixelColorOff();
            look.pixelColorMotion = store->GetPixelColorMotion();
            look.backgroundColor = store->GetBackgroundColor();
            // Kept on the engine because ShowOnDigitalGauge chooses between these two at each
            // reading, without going back to the settings.
            PixelColorOn = look.pixelColorOn;
            PixelColorMotion = look.pixelColorMotion;
            // The result is dropped here, so attaching a gauge does not raise scaleLookAndFeel; a
            // change of the display row can.
            applyDigitalColours(digital, look);
        } catch (...) {
            if (control)
                control->endUpdate();
            throw;
        }
        if (control)
            control->endUpdate();
    } else if (auto *quantitative = asQuantitative(scale)) {
        // A dial or bar takes only style and background from the settings; its caption is styled
        // by AttachGaugeCaption.
        quantitative->setStyleName(store->GetStyleName());
        quantitative->setShowBackground(store->GetBackgroundVisible() != 0);
    }
}

void TDMScale::AttachGaugeCaption(kv::GaugeScaleCaption *caption)
{
    // Remembered for ShowNoWeightOnGauge, which clears its text. The styling below goes to the
    // first caption of the attached scale, so AttachGaugeScale must have run before; without a
    // quantitative scale only this pointer changes.
    GaugeCaption = caption;
    auto *scale = asQuantitative(GaugeScale);
    if (!scale)
        return;
    auto *first = dynamic_cast<kv::GaugeQuantitativeScaleCaption *>(scale->captions().first());
    if (!first)
        return;
    first->setUseOwnFont(true);
    // The Caption fields are copied as they stand now. DataSourceKilvoraCaptionDataChange only
    // fills those fields, so its values reach the gauge when this method runs.
    first->setCenterPositionFactorX(CaptionPosFactorX);
    first->setCenterPositionFactorY(CaptionPosFactorY);
    first->setFont(CaptionFont);
    first->setFontColor(kv::colorFromPlatform(CaptionFontColor));
    first->setRotationAngle(CaptionRotationAngle);
    first->setVisible(CaptionVisible);
}

// --- display and caption rows

void TDMScale::DataSourceKilvoraDataChange(kvdb::DataSource *Sender, kvdb::Field *Field)
{
    if (!dmscalerows::actsOn(Sender) || !GaugeScale)
        return;
    const kvdb::Dataset &row = *Sender->DataSet();
    const QString name = Field ? Field->FieldName() : QString();

    if (auto *digital = asDigital(GaugeScale)) {
        // A null Field means the whole row is to be applied; otherwise only the setting that
        // changed is passed on, and the colours follow in both cases.
        if (!Field) {
            digital->setDigitCount(CaptionFormatDigitCount(row.FieldByName(col::CaptionFormat).AsString()));
            digital->setStyleName(row.FieldByName(col::StyleName).AsString());
            digital->setDisplayModeOrdinal(row.FieldByName(col::DisplayMode).AsInteger() & 0xFF);
            digital->setShowBackground(row.FieldByName(col::BackgroundVisible).AsInteger() != 0);
        } else if (name == col::CaptionFormat) {
            digital->setDigitCount(CaptionFormatDigitCount(Field->AsString()));
        } else if (name == col::StyleName) {
            digital->setStyleName(Field->AsString());
        } else if (name == col::DisplayMode) {
            digital->setDisplayModeOrdinal(Field->AsInteger() & 0xFF);
        } else if (name == col::BackgroundVisible) {
            digital->setShowBackground(Field->AsInteger() != 0);
        }
        // The colours follow every change of the row.
        DigitalLook look;
        look.pixelColorOn = row.FieldByName(col::PixelColorOn).AsInteger();
        look.pixelColorOff = row.FieldByName(col::PixelColorOff).AsInteger();
        look.pixelColorMotion = row.FieldByName(col::PixelColorMotion).AsInteger();
        look.backgroundColor = row.FieldByName(col::BackgroundColor).AsInteger();
        look.backgroundVisible = row.FieldByName(col::BackgroundVisible).AsInteger() != 0;
        PixelColorOn = look.pixelColorOn;
        PixelColorMotion = look.pixelColorMotion;
        // Queued, so listeners run from the event loop after this handler has returned, and only
        // when the control received a colour of its own.
        if (applyDigitalColours(digital, look))
            QMetaObject::invokeMethod(this, &TDMScale::scaleLookAndFeel, Qt::QueuedConnection);
        return;
    }

    if (auto *quantitative = asQuantitative(GaugeScale)) {
        if (!Field || name == col::StyleName)
            quantitative->setStyleName(row.FieldByName(col::StyleName).AsString());
        if (!Field || name == col::BackgroundVisible)
            quantitative->setShowBackground(row.FieldByName(col::BackgroundVisible).AsInteger() != 0);
    }
}

void TDMScale::DataSourceKilvoraCaptionDataChange(kvdb::DataSource *Sender, kvdb::Field *Field)
{
    // A caption setting that cannot be read leaves the rest as they were.
    try {
        if (!dmscalerows::actsOn(Sender))
            return;
        // Stores one setting, chosen by its field name; a field with another name is ignored.
        const auto apply = [this](const kvdb::Field &f) {
            const QString &name = f.FieldName();
            if (name == col::PosFactorX) {
                CaptionPosFactorX = float(f.AsFloat());
            } else if (name == col::PosFactorY) {
                CaptionPosFactorY = float(f.AsFloat());
            } else if (name == col::RotationAngle) {
                CaptionRotationAngle = float(f.AsFloat());
            } else if (name == col::Visible) {
                CaptionVisible = f.AsInteger() != 0;
            } else if (name == col::FontColor) {
                CaptionFontColor = f.AsInteger();
            } else if (name == col::FontName) {
                CaptionFont.setFamily(f.AsString());
            } else if (name == col::FontSize) {
                const int size = f.AsInteger();
                // Qt needs a point size above zero, so a zero or negative size keeps the previous
                // one.
                if (size > 0)
                    CaptionFont.setPointSize(size);
            } else if (name == col::FontStyle) {
                // The style is a set of bits, and each call sets or clears all four: 5 is 1 + 4,
                // so bold and underline go on while italic and strikeout go off.
                const int style = f.AsInteger();
                CaptionFont.setBold(style & 0x1);
                CaptionFont.setItalic(style & 0x2);
                CaptionFont.setUnderline(style & 0x4);
                CaptionFont.setStrikeOut(style & 0x8);
            }
        };
        // A single changed field is taken even while the row is being edited; the state check
        // below concerns whole-row notices only.
        if (Field) {
            apply(*Field);
            return;
        }
        const kvdb::Dataset &row = *Sender->DataSet();
        if (row.State() == kvdb::DataSetState::Edit)
            return;
        // Settings are applied in this order, so if one cannot be read, those before it are
        // already stored and those after it keep their old values.
        for (const QLatin1String &name : {col::PosFactorX, col::PosFactorY, col::FontColor, col::FontName,
                                          col::FontSize, col::FontStyle, col::RotationAngle, col::Visible})
            apply(row.FieldByName(name));
    } catch (const std::exception &e) {
        qDebug("Scale engine: caption setting skipped: %s", e.what());
    }
}

void TDMScale::ActionSkinFormExecute()
{
    // The null field makes the handler apply the whole display row again, as after a change of
    // row.
    if (DataSourceKilvora && DataSourceKilvora->DataSet())
        DataSourceKilvoraDataChange(DataSourceKilvora, nullptr);
}

// --- showing readings

void TDMScale::ShowOnDigitalGauge()
{
    auto *digital = asDigital(GaugeScale);
    if (!digital)
        return;
    // A locked weight keeps the text already on the gauge; the colour step below still runs.
    if (!WeightLocked)
        digital->setValue(DisplayText);
    // Motion shows even on a locked weight; a shown background keeps the style's colours.
    if (!digital->showBackground()) {
        // Chosen anew at each reading, so the segments return to PixelColorOn once the motion flag
        // clears.
        const bool moving = (StatusFlags & WeightStatusMotion) != 0;
        digital->setSegmentColorOn(kv::gaugeAlphaColorFromPlatform(moving ? PixelColorMotion : PixelColorOn));
    }
}

void TDMScale::ShowOnQuantitativeGauge()
{
    // An exception is logged and ends here, so a reading that cannot be shown does not interrupt
    // the caller.
    try {
        auto *scale = asQuantitative(GaugeScale);
        if (!scale || WeightLocked)
            return;
        showTextOnQuantitative(scale, DisplayText);
    } catch (const std::exception &e) {
        qDebug("Scale engine: reading not shown: %s", e.what());
    }
}

void TDMScale::ShowNoWeightOnGauge()
{
    // An empty text blanks a digital gauge, whereas a dial or bar has no blank state here and goes
    // to 0.
    if (auto *digital = asDigital(GaugeScale))
        digital->setValue(QString());
    else if (auto *scale = asQuantitative(GaugeScale))
        SetGaugeScaleValue(scale, 0.0f);
    if (auto *caption = dynamic_cast<kv::GaugeQuantitativeScaleCaption *>(GaugeCaption))
        caption->setText(QString());
}

void TDMScale::ShowIdleTextOnGauge()
{
    // On a dial or bar, an idle text that is no number leaves value and caption at the last
    // reading.
    if (auto *digital = asDigital(GaugeScale))
        digital->setValue(IdleText);
    else if (auto *scale = asQuantitative(GaugeScale))
        showTextOnQuantitative(scale, IdleText);
}
