// What one adapter's run came to: the summary row, the CSV row and its JSON.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace jobs {

// "schema" of every object --json prints; raised only when a field changes
// meaning or goes.
constexpr int kJsonSchema = 1;

struct AdapterResult {
    std::string port;
    std::string address;   // empty while unknown
    std::string firmware;  // empty while unknown
    bool ok = false;
    std::vector<std::string> changed;  // setting names (or keys), in write order
    std::string message;               // why it failed, or a short note
    std::string backup;                // the old words' file, when a write saved one
    bool pinChanged = false;           // a write stored a new PIN
    double seconds = 0;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
};

}  // namespace jobs
