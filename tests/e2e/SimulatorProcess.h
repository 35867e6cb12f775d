#pragma once

// A simulator program (the jig, the stage) as its own process beside the program under test: its
// console read line by line, lines sent to its stdin. It is told to quit when it goes, and the
// test fails when it then does not end by itself, crashes, ends with a status other than 0 or
// wrote a sanitizer report to stderr (which goes to the test's stderr).

#include "tests/e2e/ProcessChecks.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumetra::e2e {

class SimulatorProcess {
public:
    SimulatorProcess(const QString& program, const QStringList& arguments)
        : m_name(QFileInfo(program).fileName()) {
        m_process.start(program, arguments);
    }
    ~SimulatorProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(60000)) {
                ADD_FAILURE() << m_name.toStdString() << " did not end within 60 s of quit";
                m_process.kill();
                m_process.waitForFinished(5000);
                return;
            }
        }
        if (m_process.error() == QProcess::FailedToStart) {
            return;
        }
        const QByteArray errors = m_process.readAllStandardError();
        passOnErrors(m_name, errors);
        expectCleanEnd(m_name, m_process, errors);
    }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // The next line that begins with `prefix` (earlier ones are passed over), or none when the
    // simulator says nothing of the kind within `timeoutMs`.
    std::optional<QString> waitForLine(const QString& prefix, int timeoutMs = 60000) {
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_lines << line;
                if (line.startsWith(prefix)) {
                    return line;
                }
            }
            if (!m_process.waitForReadyRead(timeoutMs)) {
                return std::nullopt;
            }
        }
    }

    // Every line the simulator has written so far.
    QStringList lines() {
        waitForLine(QStringLiteral("\n"), 0); // no line begins so: reads what has come
        return m_lines;
    }

    // One line to its console.
    void send(const QString& line) {
        m_process.write((line + '\n').toUtf8());
        m_process.waitForBytesWritten(5000);
    }

private:
    QString m_name;
    QProcess m_process;
    QStringList m_lines;
};

} // namespace lumetra::e2e
