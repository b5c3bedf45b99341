// The names of the resources that carry the application, the lists of them and of the
// launcher's own resources, and the form of a text resource.
#include "application/launch_resources.h"

#include "launcher/format.h"

namespace quorvel {

const char* const kPayload = QV_RES_PAYLOAD;
const char* const kClassesPackGz = QV_RES_CLASSES_PACK_GZ;
const char* const kResourcesGz = QV_RES_RESOURCES_GZ;
const char* const kJar = QV_RES_JAR;
const std::vector<std::string> kCarryingResources = {kPayload, kClassesPackGz, kResourcesGz, kJar};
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
