#pragma once

#include <QString>

#include <exception>

// Shows an error the way the program shows every uncaught error. An empty
// message stands for an error that is not one of the program's own.
void ShowExceptionBox(const QString &message);
// The same for the error being handled (call inside a catch block): where a
// slot stops an error, so that it never passes through a signal's emission.
// A database error shows its file and the engine's words, not the statement.
void ShowExceptionBox(const std::exception_ptr &error);
// The words of that error, as the box says them (empty for an error that is
// not one of the program's own).
QString ErrorText(const std::exception_ptr &error);
