#pragma once

#include <list>

class CObserver;

// A list of observers, in attachment order; it does not own them.
class Subject {
public:
    // Appends `observer`, then updates every attached observer, first to last (the new one
    // included).
    void Attach(CObserver* observer);

private:
    std::list<CObserver*> m_observers;
};
