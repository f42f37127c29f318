#include "web/EventFeed.h"

#include <algorithm>

namespace web {

EventFeed::EventFeed(size_t maxClients, size_t queueLimit)
    : maxClients_(maxClients), queueLimit_(queueLimit) {}

std::shared_ptr<EventFeed::Client> EventFeed::Join() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || clients_.size() >= maxClients_) return nullptr;
    clients_.push_back(std::make_shared<Client>());
    return clients_.back();
}

void EventFeed::Leave(const std::shared_ptr<Client>& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void EventFeed::Publish(const std::string& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& client : clients_) {
            if (client->cutOff) continue;
            if (client->queue.size() >= queueLimit_) {
                client->cutOff = true;
                client->queue.clear();
            } else {
                client->queue.push_back(message);
            }
        }
    }
    changed_.notify_all();
}

void EventFeed::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

EventFeed::Next EventFeed::Wait(Client& client, std::string& message,
                                std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool woken = changed_.wait_for(
        lock, timeout, [&] { return closed_ || client.cutOff || !client.queue.empty(); });
    if (closed_ || client.cutOff) return Next::End;
    if (!woken) return Next::Idle;
    message = std::move(client.queue.front());
    client.queue.pop_front();
    return Next::Message;
}

}  // namespace web
