// The names of the launch settings' resources, the lists of the application's and the
// launcher's own resources, and the form of a text resource.
#include "application/launch_resources.h"

#include "launcher/format.h"

namespace quorvel {

const char* const kExtFlags = QV_RES_EXTFLAGS;
const char* const kRelativeClassPath = QV_RES_RELATIVE_CLASSPATH;
const char* const kVmArgs = QV_RES_VMARGS;
const char* const kTargetVersion = QV_RES_TARGET_VERSION;
const char* const kSplashImage = QV_RES_SPLASH_IMAGE;
const char* const kSplashPath = QV_RES_SPLASH_PATH;
const char* const kPayload = QV_RES_PAYLOAD;
const char* const kClassesPackGz = QV_RES_CLASSES_PACK_GZ;
const char* const kResourcesGz = QV_RES_RESOURCES_GZ;
const char* const kJar = QV_RES_JAR;
const std::vector<std::string> kApplicationResources = {
    kExtFlags,   kRelativeClassPath, kVmArgs,        kTargetVersion, kSplashImage,
    kSplashPath, kPayload,           kClassesPackGz, kResourcesGz,   kJar};
// The resource of each row of the format contract's table of bootstrap classes.
#define QUORVEL_BOOTSTRAP_RESOURCE(className, resource, classFile, classVersion, when) #resource,
const std::vector<std::string> kBootstrapResources = {QV_BOOTSTRAP_CLASSES(QUORVEL_BOOTSTRAP_RESOURCE)};
#undef QUORVEL_BOOTSTRAP_RESOURCE

Bytes TextResource(const std::string& text) {
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

}  // namespace quorvel
