#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <variant>

#include "bridge/init_scripts.h"
#include "shell/gtk/gtk_shell.h"

namespace tw::webkit_tests {

// The real GTK shell on a private data store, made before each test.
struct ShellFixture : ::testing::Test {
    void SetUp() override
    {
        m_home = std::filesystem::temp_directory_path() / ("tw-webkit-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_home);
        setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_home / "cache").c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1); // no accessibility bus under the test display

        shell::CoreInputs inputs;
        auto config = shell::build_builtin_config();
        ASSERT_TRUE(config.ok());
        inputs.config = std::make_shared<const shell::BuiltInConfig>(std::move(config.value()));
        inputs.invoke_key = "0123456789abcdefghij";
        inputs.transport_script = bridge::prepare_transport_script(inputs.invoke_key);
        auto shell = gtk::GtkShell::create(std::move(inputs));
        ASSERT_TRUE(shell.ok());
        auto* started = std::get_if<std::unique_ptr<gtk::GtkShell>>(&shell.value());
        ASSERT_TRUE(started);
        m_shell = std::move(*started);
    }
    void TearDown() override
    {
        m_shell.reset();
        // The engine's network process lives until this process ends and may
        // still be writing its cookie store: a file that appears while the
        // folder is being removed makes one pass fail.
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::error_code error;
            std::filesystem::remove_all(m_home, error);
            if (!error)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::filesystem::path m_home;
    std::unique_ptr<gtk::GtkShell> m_shell;
};

} // namespace tw::webkit_tests
