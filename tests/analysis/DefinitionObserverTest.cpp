#include "analysis/CControlObserver.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class RecordingObserver : public CObserver {
public:
    RecordingObserver(std::vector<int>& log, int id) : m_log(log), m_id(id) {}
    void Update() override { m_log.push_back(m_id); }

private:
    std::vector<int>& m_log;
    int m_id;
};

TEST(DefinitionObserverTest, AttachUpdatesEveryObserverInAttachmentOrder) {
    std::vector<int> log;
    RecordingObserver first(log, 1);
    RecordingObserver second(log, 2);
    Subject subject;
    subject.Attach(&first);
    EXPECT_EQ(log, (std::vector<int>{1}));
    subject.Attach(&second);
    EXPECT_EQ(log, (std::vector<int>{1, 1, 2}));
}

// The flag is raised by each update and only by an update: building the pair raises nothing, an
// attachment raises it, and once the M² page has cleared it the next change raises it again.
TEST(DefinitionObserverTest, ControlObserverRaisesTheFlagOnEveryUpdate) {
    g_definitionChanged = 0;
    Subject subject;
    CControlObserver observer;
    EXPECT_EQ(g_definitionChanged, 0) << "building the pair raises nothing";
    subject.Attach(&observer);
    EXPECT_EQ(g_definitionChanged, 1);
    g_definitionChanged = 0; // the M² page acts on it and clears it
    std::vector<int> log;
    RecordingObserver other(log, 3);
    subject.Attach(&other); // updates every observer again
    EXPECT_EQ(g_definitionChanged, 1);
    EXPECT_EQ(log, (std::vector<int>{3}));
    g_definitionChanged = 0;
}

TEST(DefinitionObserverTest, SubjectDoesNotOwnItsObservers) {
    std::vector<int> log;
    auto observer = std::make_unique<RecordingObserver>(log, 7);
    {
        Subject subject;
        subject.Attach(observer.get());
    }
    observer->Update(); // still alive after the subject is gone
    EXPECT_EQ(log, (std::vector<int>{7, 7}));
}

} // namespace
