// The operator's page, served from the station's own process: the page,
// the station's state and events, its ledger's newest rows, and pause,
// resume and retry, all through station::StationControl.
#pragma once

#include <memory>
#include <string>

#include "ledger/Ledger.h"
#include "station/Station.h"
#include "web/HttpOptions.h"

namespace web {

class PageServer {
public:
    virtual ~PageServer() = default;  // stops serving and ends every stream
    virtual int Port() const = 0;     // the port bound, also when 0 was asked for
    virtual std::string Url() const = 0;
};

// Binds the address and serves on a thread of its own; nothing, with
// error, when the address cannot be bound. ledger may be null (no rows).
// The station must outlive the server.
std::unique_ptr<PageServer> StartPageServer(station::StationControl& station,
                                            ledger::Ledger* ledger, const HttpOptions& options,
                                            std::string& error);

}  // namespace web
