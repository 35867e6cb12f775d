#include "camera/CCameraSelector.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

namespace {

std::vector<std::string> listedSerials() {
    std::vector<std::string> serials;
    auto hold = LockCameraList();
    std::lock_guard fields(g_cameraList.m_fieldsMutex);
    for (const auto& camera : g_cameraList.m_cameras) {
        serials.push_back(camera ? camera->GetSerialNumber() : std::string());
    }
    return serials;
}

} // namespace

std::vector<CCameraSelector::Line>
CCameraSelector::linesFor(const std::vector<std::string>& serials) {
    std::vector<Line> lines;
    for (std::size_t i = 0; i < serials.size(); ++i) {
        if (!serials[i].empty()) {
            lines.push_back({QString::asprintf("%i - ", static_cast<int>(i) + 1) +
                                 QString::fromStdString(serials[i]),
                             static_cast<int>(i)});
        }
    }
    return lines;
}

int CCameraSelector::lineToSelect(int selected, int cameraCount) {
    return selected >= 0 && selected < cameraCount ? selected : 0;
}

CCameraSelector::CCameraSelector(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    auto* prompt = new QLabel(QStringLiteral("Select your Camera:"), this);
    m_list = addItem(kListId, new QListWidget(this));
    auto* multiple =
        addItem(kMultipleTextId, new QLabel(QStringLiteral("Multiple Lumetra: "), this));
    auto* choose = addItem(
        kChooseTextId,
        new QLabel(QStringLiteral("Please choose the desired Lumetra after all instances are "
                                  "opened. "),
                   this));
    choose->setWordWrap(true);
    auto* ok = addItem(IDOK, new QPushButton(QStringLiteral("OK"), this));
    auto* cancel = addItem(IDCANCEL, new QPushButton(QStringLiteral("Cancel"), this));
    auto* rescan = addItem(kRescanId, new QPushButton(QStringLiteral("Rescan"), this));
    // Hidden and disabled as the template has it.
    rescan->setVisible(false);
    rescan->setEnabled(false);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CCameraSelector::OnOK);
    connect(cancel, &QPushButton::clicked, this, &CCameraSelector::reject);
    connect(rescan, &QPushButton::clicked, this, &CCameraSelector::OnRescan);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_list);
    layout->addWidget(multiple);
    layout->addWidget(choose);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(rescan);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

bool CCameraSelector::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    setWindowTitle(QStringLiteral("Lumetra Selector"));
    FillList();
    setWindowTitle(QStringLiteral("Lumetra Selector"));
    return true;
}

void CCameraSelector::FillList() {
    m_list->clear();
    const std::vector<std::string> serials = listedSerials();
    for (const Line& line : linesFor(serials)) {
        auto* item = new QListWidgetItem(line.text, m_list);
        item->setData(Qt::UserRole, line.data);
    }
    const int row = lineToSelect(m_selected, static_cast<int>(serials.size()));
    if (row < m_list->count()) {
        m_list->setCurrentRow(row);
    }
}

void CCameraSelector::OnOK() {
    QListWidgetItem* item = m_list->currentItem();
    const int data = item != nullptr ? item->data(Qt::UserRole).toInt() : -1;
    if (data < 0) {
        return;
    }
    m_selected = data;
    accept();
}

void CCameraSelector::OnRescan() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    EnumerateCameras(false);
    FillList();
    QApplication::restoreOverrideCursor();
}
