// The events on their way to the page's open streams. Publishing never
// waits for a client: each has a bounded queue, and one that falls that
// far behind is cut off (its page reconnects and fetches the whole state).
#pragma once

#include <stddef.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace web {

class EventFeed {
public:
    struct Client;
    EventFeed(size_t maxClients, size_t queueLimit);

    // Nothing when maxClients streams are open already, or once closed.
    std::shared_ptr<Client> Join();
    void Leave(const std::shared_ptr<Client>& client);
    void Publish(const std::string& message);
    // Ends every stream and refuses new ones.
    void Close();

    enum class Next { Message, Idle, End };
    // The client's next message; Idle when none came within timeout; End
    // once the feed is closed or the client fell behind.
    Next Wait(Client& client, std::string& message, std::chrono::milliseconds timeout);

private:
    const size_t maxClients_;
    const size_t queueLimit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Client>> clients_;
    bool closed_ = false;
};

struct EventFeed::Client {
    std::deque<std::string> queue;
    bool cutOff = false;
};

}  // namespace web
