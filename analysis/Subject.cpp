/*
 * Keeps the observer list and notifies it on each attachment; null is ignored, and an observer
 * attached twice is updated twice.
 */
#include "analysis/Subject.h"

#include "analysis/CObserver.h"

void Subject::Attach(CObserver* observer) {
    if (observer == nullptr) {
        return;
    }
    m_observers.push_back(observer);
    for (CObserver* o : m_observers) {
        o->Update();
    }
}
