# The host's header-only JSON library for the Windows cross build. The
# host's own package file names /usr/include, where the host's C library
# lives too; this one offers only the library's own folder, through a link
# in the build tree.
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_quen_json_dir ${CMAKE_BINARY_DIR}/host-headers)
  if(NOT EXISTS ${_quen_json_dir}/nlohmann)
    file(MAKE_DIRECTORY ${_quen_json_dir})
    file(CREATE_LINK /usr/include/nlohmann ${_quen_json_dir}/nlohmann SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_quen_json_dir})
endif()
