/*
 * Checks ScriptedResponder, which answers messageBox calls from a script while it exists and
 * records the texts of boxes and notices, so code that asks questions can run without a user.
 */
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

using namespace lumetra::platform;

TEST(ScriptedResponder, AnswersInOrderAndRecordsTexts) {
    ScriptedResponder responder;
    responder.answer(BoxAnswer::No);
    EXPECT_EQ(messageBox("first", BoxButtons::YesNo), BoxAnswer::No);
    // The expected text need only be part of the box's text: "second" matches "the second box".
    responder.expect("second", BoxAnswer::Cancel);
    EXPECT_EQ(messageBox("the second box", BoxButtons::OkCancel), BoxAnswer::Cancel);
    EXPECT_EQ(responder.texts(), (std::vector<std::string>{"first", "the second box"}));
    EXPECT_TRUE(responder.unexpected().empty());
}

TEST(ScriptedResponder, UnscriptedBoxIsUnexpectedAndGetsFirstButton) {
    ScriptedResponder responder;
    EXPECT_EQ(messageBox("surprise", BoxButtons::RetryCancel), BoxAnswer::Retry);
    EXPECT_EQ(responder.unexpected(), std::vector<std::string>{"surprise"});
}

TEST(ScriptedResponder, CollectsNotices) {
    ScriptedResponder responder;
    notice("tag #X");
    EXPECT_EQ(responder.notices(), std::vector<std::string>{"tag #X"});
}
