# The names every Windows-facing file shows: the version resources of the
# executables and the setup program (packaging/windows/setup.nsi).
set(NORVEX_PRODUCT_NAME "NorvexAI批量写作助手")
set(NORVEX_PUBLISHER "NorvexAI")
set(NORVEX_COPYRIGHT "Copyright © 2026 NorvexAI")

# norvex_add_windows_resources(TARGET DESCRIPTION): the program's icon and a
# version resource (product name, the given Chinese file description,
# version, copyright) in TARGET's executable. Nothing elsewhere.
function(norvex_add_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(NORVEX_RC_NAME "${target}")
  set(NORVEX_RC_DESCRIPTION "${description}")
  set(NORVEX_RC_ICON "${PROJECT_SOURCE_DIR}/resources/logo.ico")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
