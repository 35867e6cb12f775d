// The M2 message dialogs: each shows the message its caller set, with its picture or icon.
#include "m2/CDialogChangeLens.h"
#include "m2/CDialogInfoBkgd.h"
#include "m2/CDialogSetActiveArea.h"
#include "resources/M2Pictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// QPixmap has no equality operator, so pictures are compared as QImage, whose == looks at the
// pixel contents. A label without a pixmap gives a null image.
QImage shown(const QLabel* label) {
    return label->pixmap().toImage();
}

QImage picture(int id) {
    return lumetra::res::m2Picture(id).toImage();
}

TEST(M2Dialogs, NoticeShowsThePictureItsFlagsChoose) {
    using namespace lumetra::res;
    struct Case {
        std::uint8_t done, canceled;
        int picture; // 0: none
    };
    // With both flags set the done picture wins, so 1/1 expects the same picture as 1/0; with
    // neither, the label's pixmap must stay null.
    for (const Case c : {Case{1, 0, kM2DonePicture}, Case{0, 1, kM2CanceledPicture},
                         Case{1, 1, kM2DonePicture}, Case{0, 0, 0}}) {
        CDialogInfoBkgd dialog;
        dialog.m_message = QStringLiteral("The M\u00b2 Setup process is done!");
        dialog.m_donePicture = c.done;
        dialog.m_canceledPicture = c.canceled;
        // The fields are set before this call, because the labels read below must show what the
        // fields held when the dialog was initialised.
        dialog.ensureInitialised();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Background M\u00b2"));
        EXPECT_EQ(dialog.itemAs<QLabel>(CDialogInfoBkgd::kMessageId)->text(), dialog.m_message);
        const auto* pic = dialog.itemAs<QLabel>(CDialogInfoBkgd::kPictureId);
        if (c.picture == 0) {
            EXPECT_TRUE(pic->pixmap().isNull());
        } else {
            EXPECT_EQ(shown(pic), picture(c.picture)) << int(c.done) << int(c.canceled);
        }
    }
    // The two pictures differ from each other.
    EXPECT_NE(picture(kM2DonePicture), picture(kM2CanceledPicture));
}

TEST(M2Dialogs, DefaultsAndFixedTexts) {
    CDialogInfoBkgd info;
    info.ensureInitialised();
    EXPECT_EQ(info.itemAs<QLabel>(CDialogInfoBkgd::kMessageId)->text(), "Background info");

    CDialogChangeLens lens;
    EXPECT_EQ(lens.m_message, "Message Lens");
    lens.m_message = QStringLiteral(
        "Please change the lens. Use a shorter focal length for this M\u00b2 measurement.");
    lens.ensureInitialised();
    EXPECT_EQ(lens.windowTitle(), "Change the lens");
    EXPECT_EQ(lens.itemAs<QLabel>(CDialogChangeLens::kMessageId)->text(), lens.m_message);
    EXPECT_FALSE(lens.itemAs<QLabel>(CDialogChangeLens::kIconId)->pixmap().isNull());

    CDialogSetActiveArea area;
    area.ensureInitialised();
    EXPECT_EQ(area.windowTitle(), "Set Active Area");
    EXPECT_FALSE(area.itemAs<QLabel>(CDialogSetActiveArea::kIconId)->pixmap().isNull());
    bool found = false;
    // The text is searched for among all child labels instead of by an id; |= keeps an earlier
    // match when later labels hold other texts.
    for (const QLabel* l : area.findChildren<QLabel*>()) {
        found |= l->text() == "Please set the active area to 2048 x 2048 and try again.";
    }
    EXPECT_TRUE(found);
}

// Each has one OK button (id 1) that ends it with IDOK.
TEST(M2Dialogs, OkEndsTheDialog) {
    CDialogChangeLens lens;
    CDialogInfoBkgd info;
    CDialogSetActiveArea area;
    // The element type is spelled out because the three pointers have different types, from which
    // a plain braced list could not deduce a common one.
    for (CColoredDialog* d : std::initializer_list<CColoredDialog*>{&lens, &info, &area}) {
        auto* ok = d->itemAs<QPushButton>(IDOK);
        ASSERT_NE(ok, nullptr);
        // DoModal does not return until the dialog ends, so the click is queued beforehand and the
        // zero timer fires once the event loop runs. The null check comes first because the timer
        // is bound to the button.
        QTimer::singleShot(0, ok, &QPushButton::click);
        EXPECT_EQ(d->DoModal(), IDOK) << d->windowTitle().toStdString();
    }
}

} // namespace
