# The version of the host's package (a header-only library fits any target).
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
set(PACKAGE_VERSION_UNSUITABLE FALSE)
