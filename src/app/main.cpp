#include "app/startup.h"

// Command-line arguments are not interpreted.
int main()
{
    return tw::app::run_application(tw::app::StartupHooks {});
}
