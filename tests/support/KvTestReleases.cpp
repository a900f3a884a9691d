// Built into each test program with KVTEST_LINKS_<LIBRARY> defined for the
// libraries it links (tests/CMakeLists.txt). Plain references, not weak ones:
// a release that is renamed, changes its signature or leaves its library
// fails the build of every program that relies on it.
#include "KvTestSupport.h"

#ifdef KVTEST_LINKS_KV_SCALESETTINGS
#include "scalesettings/DMScaleSettingsAP.h"
#endif
#ifdef KVTEST_LINKS_KV_CORE
#include "core/Appsettings.h"
#include "core/DMAppSettings.h"
#include "core/DMSystem.h"
#endif

#define KVTEST_RELEASE(function) kvtest::ModuleRelease{#function, &function}

const std::vector<kvtest::ModuleRelease> &kvtest::moduleReleases()
{
    static const std::vector<ModuleRelease> releases = {
#ifdef KVTEST_LINKS_KV_SCALESETTINGS
        KVTEST_RELEASE(ReleaseScaleSettings),
#endif
#ifdef KVTEST_LINKS_KV_CORE
        KVTEST_RELEASE(FreeDMSystem),
        KVTEST_RELEASE(ReleaseAppSettings),
        KVTEST_RELEASE(ReleaseDMAppSettings),
#endif
    };
    return releases;
}
