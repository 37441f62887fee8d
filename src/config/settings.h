/*
 * Declares the program's settings as plain data in five groups: build, packaging, security,
 * application and plugins, gathered in ShellSettings. A choice between forms is a variant, a
 * setting that may be absent is an optional, and every other field takes its declared initialiser.
 * make_shell_settings fills a few fields and leaves the rest at these defaults.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/window_spec.h"
#include "support/url.h"

namespace tw::config {

// Build group.
struct FrontendDirectory {
    std::string path;
};
using FrontendSource = std::variant<Url, FrontendDirectory, std::vector<std::string>>;

struct BuildHooks {
    std::optional<std::string> beforeDevCommand;
    std::optional<std::string> beforeBuildCommand;
    std::optional<std::string> beforeBundleCommand;
};

struct BuildSettings {
    // This is either a URL, a directory of built files or a list of strings; it is absent when
    // nothing is configured.
    std::optional<FrontendSource> frontendSource;
    std::optional<Url> devServerUrl;
    BuildHooks buildHooks;
};

// Packaging group (read by the packaging step, not at run time).
struct AllPackageFormats { };
using PackageFormats = std::variant<AllPackageFormats, std::vector<std::string>>;

struct PackagingSettings {
    bool packagingActive = true;
    // Every format is selected unless a list names some.
    PackageFormats packageFormats = AllPackageFormats {};
    std::vector<std::string> iconFiles;
    std::optional<std::string> publisher;
    std::optional<std::string> legalNotice;
    std::optional<std::string> macMinimumSystemVersion;
};

// Security group.
using CspDirectives = std::map<std::string, std::vector<std::string>>;
using ContentSecurityPolicy = std::variant<std::string, CspDirectives>;

struct AllowedPaths {
    std::vector<std::string> allow;
};
struct AllowDenyPaths {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};
struct LocalFileScheme {
    bool enabled = false;
    // The default scope is an allow list with nothing in it.
    std::variant<AllowedPaths, AllowDenyPaths> scope = AllowedPaths {};
};

struct BrownfieldPattern { };
struct IsolationPattern {
    std::string directory;
};
using BridgePattern = std::variant<BrownfieldPattern, IsolationPattern>;

// A capability grant; this program defines none.
struct GrantEntry {
    // A grant is either an identifier string or an inline JSON value.
    std::variant<std::string, nlohmann::json> grant; // by identifier, or inline
};

struct SecuritySettings {
    std::optional<ContentSecurityPolicy> contentSecurityPolicy;
    // This is a separate policy from contentSecurityPolicy; content_response_headers reads only
    // contentSecurityPolicy.
    std::optional<ContentSecurityPolicy> devContentSecurityPolicy;
    bool freezePrototype = false;
    // This is either false, true, or a list of strings.
    std::variant<bool, std::vector<std::string>> assetCspRewriteDisabled = false;
    LocalFileScheme localFileScheme;
    // The default is the brownfield pattern; the isolation pattern carries a directory.
    BridgePattern bridgePattern = BrownfieldPattern {};
    std::vector<GrantEntry> capabilities;
    // This is a list of pairs rather than a map, so the configured order and any repeated names
    // are kept; content_response_headers adds the pairs in that order.
    std::optional<std::vector<std::pair<std::string, std::string>>> responseHeaders;
};

// Application group.
struct AppSettings {
    std::vector<WindowSpec> windows;
    // This is a free JSON value, absent when no tray icon is configured.
    std::optional<nlohmann::json> trayIcon;
    bool globalApiObject = false;
    bool macPrivateApi = false;
    bool gtkApplicationId = false;
};

// Plugin group.
struct PluginSettings {
    // The settings of each plugin are held as free JSON, keyed by name in sorted order.
    std::map<std::string, nlohmann::json> pluginSettings;
};

struct ShellSettings {
    BuildSettings build;
    PackagingSettings packaging;
    SecuritySettings security;
    AppSettings app;
    PluginSettings plugins;
};

ShellSettings make_shell_settings(std::vector<WindowSpec> windows);

} // namespace tw::config
