// The events on their way to the page: its open streams and its long
// polls. Publishing never waits for a client: each stream has a bounded
// queue, and one that falls that far behind is cut off (its page
// reconnects and fetches the whole state). The newest events are kept, so
// a long poll can be answered with those after the last one it saw.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace web {

class EventFeed {
public:
    // data is the event's JSON object; id increases with every event.
    struct Entry {
        int64_t id = 0;
        std::string data;
    };
    struct Client;
    EventFeed(size_t maxClients, size_t queueLimit, size_t historyLimit);

    // Nothing when maxClients streams are open already, or once closed.
    std::shared_ptr<Client> Join();
    void Leave(const std::shared_ptr<Client>& client);
    // The id is nowMs, or one past the last id when the clock has not
    // moved on (or went back), so ids never repeat.
    void Publish(const std::string& data, int64_t nowMs);
    // Ends every stream and long poll and refuses new ones; the wake-up
    // is dropped, so it is never called once Close returned.
    void Close();

    // Called after each event is kept, under the feed's lock: a backend
    // that answers long polls from a loop of its own wakes that loop.
    void SetWake(std::function<void()> wake);

    enum class Next { Message, Idle, End };
    // The client's next event; Idle when none came within timeout; End
    // once the feed is closed or the client fell behind.
    Next Wait(Client& client, Entry& entry, std::chrono::milliseconds timeout);

    // The kept events with an id above after, in order, as soon as there
    // is one; empty when none came within timeout or the feed closed.
    std::vector<Entry> After(int64_t after, std::chrono::milliseconds timeout);
    // Whether a kept event has an id above after (or the feed closed).
    bool Newer(int64_t after);

private:
    std::vector<Entry> NewerLocked(int64_t after) const;

    const size_t maxClients_;
    const size_t queueLimit_;
    const size_t historyLimit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Client>> clients_;
    std::deque<Entry> history_;
    int64_t lastId_ = 0;
    bool closed_ = false;
    std::function<void()> wake_;
};

struct EventFeed::Client {
    std::deque<Entry> queue;
    bool cutOff = false;
};

}  // namespace web
