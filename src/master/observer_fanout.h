// Several listeners on the one observer the master has: link statistics, a scan under way,
// a value history. Calls reach the listeners in the order they were added. A listener may be
// removed at any time, also from inside a call (a scan that ends removes itself); it then
// gets no further calls, not even the rest of the one under way.
#pragma once

#include "master/master_observer.h"

#include <algorithm>
#include <vector>

namespace orvane {

class TObserverFanOut : public TMasterObserver {
public:
    void Add(TMasterObserver* o) {
        if (o != nullptr && std::find(list_.begin(), list_.end(), o) == list_.end()) {
            list_.push_back(o);
        }
    }
    void Remove(TMasterObserver* o) {
        auto it = std::find(list_.begin(), list_.end(), o);
        if (it == list_.end()) {
            return;
        }
        if (depth_ > 0) {
            *it = nullptr; // compacted once the calls under way are done
        } else {
            list_.erase(it);
        }
    }

    void RequestSent(int functionCode, int slaveAddr, int transId,
                     Clock::time_point handedOver) override {
        Each([&](TMasterObserver* o) {
            o->RequestSent(functionCode, slaveAddr, transId, handedOver);
        });
    }
    void RequestEnded(int functionCode, TRequestOutcome outcome, int exceptionCode,
                      std::int64_t responseMicros) override {
        Each([&](TMasterObserver* o) {
            o->RequestEnded(functionCode, outcome, exceptionCode, responseMicros);
        });
    }
    void RequestFinished(const TRequestEnd& end) override {
        Each([&](TMasterObserver* o) { o->RequestFinished(end); });
    }
    void FrameDropped(TDropReason reason) override {
        Each([&](TMasterObserver* o) { o->FrameDropped(reason); });
    }
    void Reconnected(bool ok) override {
        Each([&](TMasterObserver* o) { o->Reconnected(ok); });
    }
    void LinkFailed(const TLinkFailure& failure) override {
        Each([&](TMasterObserver* o) { o->LinkFailed(failure); });
    }
    void ValuesChanged(const TValueRange& range) override {
        Each([&](TMasterObserver* o) { o->ValuesChanged(range); });
    }
    void Traffic(const TTraffic& traffic) override {
        Each([&](TMasterObserver* o) { o->Traffic(traffic); });
    }
    void BytesReceived(const std::string& bytes) override {
        Each([&](TMasterObserver* o) { o->BytesReceived(bytes); });
    }

private:
    template <typename F> void Each(F&& call) {
        ++depth_;
        // By index: a listener added during the call is reached too; a removed one is null.
        for (std::size_t i = 0; i < list_.size(); ++i) {
            if (TMasterObserver* o = list_[i]) {
                call(o);
            }
        }
        if (--depth_ == 0) {
            list_.erase(std::remove(list_.begin(), list_.end(), nullptr), list_.end());
        }
    }

    std::vector<TMasterObserver*> list_;
    int depth_ = 0;
};

} // namespace orvane
