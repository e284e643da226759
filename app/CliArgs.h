#pragma once

#include "query/WhoisExchange.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tesseron::cli {

// Exit codes of tesseron-cli: those of the last address of a run.
enum ExitCode : int {
    kSuccess = 0,
    kExchangeFailed = 1,
    kNoServer = 2,
    kEmptyQuery = 3,
    kUsage = 64,
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Command {
    enum class Mode { Run, Servers, UpdateServerList, Help, Version } mode = Mode::Help;
    // Which protocols are asked: Auto as the settings' RdapMode says.
    enum class Protocol { Auto, Whois, Rdap } protocol = Protocol::Auto;
    // Run
    std::vector<std::string> addresses;
    bool asAddress = false;
    std::optional<std::string> server; // asked instead of the server list
    std::optional<SocksInfo> proxy;
    std::optional<int> timeoutMs;
    ConnectToMap connectTo;   // --connect-to, in the order given
    std::string settingsFile; // empty: the program's own
    std::string resultsFile;  // empty: the program's own
    bool store = false;
    std::string caFile; // trusted for HTTPS as well as the system's store
    bool json = false;  // an answer as JSON instead of text
    // Run and Servers
    std::string serverList;    // empty: the program's own
    std::string rdapBootstrap; // the folder of the four bootstrap files; empty: the program's
    // Servers
    std::string text;
    // UpdateServerList: the address to download from; empty: the settings' own.
    std::string updateUrl;
};

// Throws UsageError with a sentence that says what is wrong.
Command ParseArgs(const std::vector<std::string>& args);

// "socks4://HOST[:PORT]", "socks4a://USER@HOST[:PORT]", "socks5://USER:PASS@HOST[:PORT]";
// user name and password may be percent-encoded. The port defaults to 1080.
SocksInfo ParseProxyUrl(std::string_view url);

// "HOST[:PORT]", "[IPv6]:PORT" or a bare IPv6 address, the port defaulting to
// `defaultPort`; the host comes without brackets.
std::pair<std::string, int> ParseHostPort(std::string_view text, int defaultPort);

// --help and --version, as GNU programs word them.
std::string UsageText();
std::string VersionText();

} // namespace tesseron::cli
