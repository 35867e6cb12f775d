#pragma once

// What every program an end-to-end test starts must leave behind: an exit of its own with the
// expected status, and not one line of a sanitizer's report in what it wrote to stderr (the
// address, leak and thread sanitizers keep the program running after a report, or end it with a
// status of their own, and both must fail the test).

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <iostream>

namespace lumetra::e2e {

// The lines of `text` that belong to a sanitizer's report (its headline, summary or a UBSan
// "runtime error"), at most `limit` of them.
inline QList<QByteArray> sanitizerReportLines(const QByteArray& text, int limit = 20) {
    static const char* const kMarks[] = {
        "ERROR: AddressSanitizer",       "ERROR: LeakSanitizer",
        "WARNING: ThreadSanitizer",      "ThreadSanitizer: reported",
        "SUMMARY: AddressSanitizer",     "SUMMARY: UndefinedBehaviorSanitizer",
        "SUMMARY: ThreadSanitizer",      "runtime error:",
        "LeakSanitizer has encountered", "Tracer caught signal",
        "Sanitizer:DEADLYSIGNAL"};
    QList<QByteArray> lines;
    for (const QByteArray& line : text.split('\n')) {
        for (const char* mark : kMarks) {
            if (line.contains(mark)) {
                lines << line;
                break;
            }
        }
        if (lines.size() >= limit) {
            break;
        }
    }
    return lines;
}

// Fails the running test when `process` (named `name`, its stderr `errors`) crashed, ended with
// a status other than `expectedExit`, or left a sanitizer report. Call once it has finished.
inline void expectCleanEnd(const QString& name, const QProcess& process, const QByteArray& errors,
                           int expectedExit = 0) {
    if (process.exitStatus() == QProcess::CrashExit) {
        ADD_FAILURE() << name.toStdString() << " crashed";
    } else if (process.exitCode() != expectedExit) {
        ADD_FAILURE() << name.toStdString() << " ended with status " << process.exitCode()
                      << ", not " << expectedExit;
    }
    const QList<QByteArray> report = sanitizerReportLines(errors);
    if (!report.isEmpty()) {
        QByteArray lines;
        for (const QByteArray& line : report) {
            lines += "\n  " + line;
        }
        ADD_FAILURE() << name.toStdString()
                      << " wrote a sanitizer report to stderr:" << lines.toStdString();
    }
}

// The stderr of a finished program, passed on to the test's own so that the log keeps it.
inline void passOnErrors(const QString& name, const QByteArray& errors) {
    if (!errors.isEmpty()) {
        std::cerr << "--- stderr of " << name.toStdString() << " ---\n"
                  << errors.toStdString() << (errors.endsWith('\n') ? "" : "\n")
                  << "--- end of stderr of " << name.toStdString() << " ---" << std::endl;
    }
}

} // namespace lumetra::e2e
