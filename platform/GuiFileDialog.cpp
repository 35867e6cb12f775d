/*
 * Serves fileDialog() requests with a modal QFileDialog, mapping the request's fields to dialog
 * settings and its filter to Qt's form. The first selected file is the answer, and a cancelled
 * dialog gives none.
 */
#include "platform/GuiFileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

namespace lumetra::platform {

QString qtFilter(const std::string& filter) {
    const QStringList parts =
        QString::fromStdString(filter).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList entries;
    // Takes name and pattern in pairs and drops a last name without a pattern.
    // "Images|*.png;*.bmp||" becomes "Images (*.png *.bmp)"; a name that already has a parenthesis
    // stays as it is.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        if (!name.contains(QLatin1Char('('))) {
            name += QStringLiteral(" (") + patterns + QLatin1Char(')');
        }
        entries << name;
    }
    return entries.join(QStringLiteral(";;"));
}

void installGuiFileDialogHandler() {
    setFileDialogHandler([](const FileDialogRequest& r) -> std::optional<std::filesystem::path> {
        QFileDialog dialog(QApplication::activeWindow());
        dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Saving must accept a name that does not exist yet, so mustExist counts only when
        // opening.
        dialog.setFileMode(r.save || !r.mustExist ? QFileDialog::AnyFile
                                                  : QFileDialog::ExistingFile);
        dialog.setNameFilter(qtFilter(r.filter));
        dialog.setDefaultSuffix(QString::fromStdString(r.defaultExtension).toLower());
        if (!r.promptOverwrite) {
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        }
        // A name with an asterisk is a pattern such as *.lmt, not a file to preselect.
        if (r.initialName.find('*') == std::string::npos) {
            dialog.selectFile(QString::fromStdString(r.initialName));
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return std::filesystem::path(dialog.selectedFiles().front().toStdString());
    });
}

} // namespace lumetra::platform
