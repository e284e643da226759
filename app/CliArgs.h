#pragma once

#include "query/WhoisExchange.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tesseron::cli {

// Exit codes of tesseron-cli.
enum ExitCode : int {
    kSuccess = 0,
    kExchangeFailed = 1,
    kNoServer = 2,
    kUsage = 64,
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Command {
    enum class Mode { Exchange, Servers, Help, Version } mode = Mode::Help;
    // Exchange
    std::string host;
    int port = 43;
    SocksInfo proxy;
    int timeoutMs = 5000;
    std::string query;
    // Servers
    std::string serverList; // empty: the program's own
    std::string text;
};

// Throws UsageError with a sentence that says what is wrong.
Command ParseArgs(const std::vector<std::string>& args);

// "socks4://HOST[:PORT]", "socks4a://USER@HOST[:PORT]", "socks5://USER:PASS@HOST[:PORT]";
// user name and password may be percent-encoded. The port defaults to 1080.
SocksInfo ParseProxyUrl(std::string_view url);

// "HOST[:PORT]" with the port defaulting to 43.
std::pair<std::string, int> ParseHostPort(std::string_view text, int defaultPort);

const char* UsageText();

} // namespace tesseron::cli
