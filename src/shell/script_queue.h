#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/result.h"

namespace tw::shell {

// Scripts for a web view's top-level document. Until the first document has
// committed there is no page to run them in, so they are held, with their
// completions, and run in order at that commit; after it they run at once.
class ScriptQueue {
public:
    using Done = std::function<void(Result<void>)>;
    // Hands one script to the engine; `done` may be empty.
    using Run = std::function<void(std::string script, Done done)>;

    explicit ScriptQueue(Run run);

    void evaluate(std::string script, Done done = {});
    // A top-level document committed; only the first one releases the held scripts.
    void committed();
    bool has_committed() const { return m_committed; }

private:
    struct Pending {
        std::string script;
        Done done;
    };

    Run m_run;
    bool m_committed = false;
    std::vector<Pending> m_pending;
};

} // namespace tw::shell
