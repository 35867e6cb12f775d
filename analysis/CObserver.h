#pragma once

// Something told when a subject it is attached to notifies.
class CObserver {
public:
    virtual ~CObserver() = default;
    virtual void Update() = 0;
};
