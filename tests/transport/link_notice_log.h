// Records the notices of a TCP or UDP client, in the order they came, for the link tests.
// Status notices appear as their text, the connected and disconnected notices as "<connected>"
// and "<disconnected>"; each entry also keeps the thread that delivered it.
#pragma once

#include "transport/socket_util.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

class NoticeLog {
public:
    LinkNotices Notices() {
        LinkNotices n;
        n.status = [this](LinkStatus, const std::string& text) { Add(text); };
        n.connected = [this] { Add("<connected>"); };
        n.disconnected = [this] { Add("<disconnected>"); };
        return n;
    }
    std::vector<std::string> Take() {
        std::lock_guard lk(m_);
        std::vector<std::string> out;
        out.swap(texts_);
        threads_.clear();
        return out;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard lk(m_);
        return threads_;
    }

private:
    void Add(std::string text) {
        std::lock_guard lk(m_);
        texts_.push_back(std::move(text));
        threads_.push_back(std::this_thread::get_id());
    }
    std::mutex m_;
    std::vector<std::string> texts_;
    std::vector<std::thread::id> threads_;
};

} // namespace orvane::test
