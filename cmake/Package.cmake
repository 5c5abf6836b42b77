# The release package of the shipped 32-bit build, and its static checks.
#
#   cpack --config build/win32/CPackConfig.cmake   ->  dist/Dvardek-<version>-win32.zip
#
#   Dvardek-<version>-win32/
#     Dvardek.exe, dvardek-owner.exe        the program and the command-line owner
#     README.md                             the package's README (docs/PACKAGE-README.md, its version filled in)
#     INTEGRATION.md                        the integration guide, whose "release package" lists every file here
#     TREE.md, VALIDATION.md                the operator's guide to the tree command, what has been validated
#     sample/#fsd.dat.*.sample              parameter files with every key
#     sample/*.c, *.cs, *.dpr               complete owners in C, C# and Delphi, on the clients
#     clients/c, csharp, delphi/            the owner's client in each language, to add to a project
#     test-kit/                             the stand-in packager library, fsdpack.exe, their README
#
# The executables are stripped in the package; the build output is left as it
# is. The stand-in sits in its own folder, where Dvardek never looks for its
# library.
install(TARGETS Dvardek dvardek-owner RUNTIME DESTINATION .)
# The stand-in's import library stays out: nothing links against it.
install(TARGETS fasoo_standin fsdpack
  RUNTIME DESTINATION test-kit
  ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
# The repository's README is about building Dvardek; whoever unpacks the
# package wants to know what is in it and where to start.
configure_file(${PROJECT_SOURCE_DIR}/docs/PACKAGE-README.md ${CMAKE_BINARY_DIR}/package/README.md @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/README.md ${PROJECT_SOURCE_DIR}/docs/INTEGRATION.md
  ${PROJECT_SOURCE_DIR}/docs/TREE.md ${PROJECT_SOURCE_DIR}/docs/VALIDATION.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/tools/fasoo-standin/README.md DESTINATION test-kit)
file(GLOB dvk_samples ${PROJECT_SOURCE_DIR}/docs/sample/*.sample ${PROJECT_SOURCE_DIR}/docs/sample/*.c
  ${PROJECT_SOURCE_DIR}/docs/sample/*.cs ${PROJECT_SOURCE_DIR}/docs/sample/*.dpr)
install(FILES ${dvk_samples} DESTINATION sample)
install(FILES ${PROJECT_SOURCE_DIR}/clients/c/dvardek_client.h ${PROJECT_SOURCE_DIR}/clients/c/dvardek_client.c
  DESTINATION clients/c)
install(FILES ${PROJECT_SOURCE_DIR}/clients/csharp/DvardekClient.cs DESTINATION clients/csharp)
install(FILES ${PROJECT_SOURCE_DIR}/clients/delphi/DvardekClient.pas DESTINATION clients/delphi)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Dvardek)
set(dvk_package_name Dvardek-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_FILE_NAME ${dvk_package_name})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The checks run on the host: the images are read, never started. Debian's
# python3, which carries pefile (bootstrap), whatever python3 comes first on PATH.
set(dvk_pecheck /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/pecheck.py)
set(dvk_zip ${PROJECT_SOURCE_DIR}/dist/${dvk_package_name}.zip)
add_test(NAME pecheck_selftest COMMAND ${dvk_pecheck} selftest)
add_test(NAME pecheck_images COMMAND ${dvk_pecheck} images ${CMAKE_BINARY_DIR}/bin)
add_test(NAME pecheck_exports COMMAND ${dvk_pecheck} exports ${CMAKE_BINARY_DIR}/bin)
add_test(NAME package_make COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
add_test(NAME package_check COMMAND ${dvk_pecheck} package ${dvk_zip} ${PROJECT_SOURCE_DIR}/docs/INTEGRATION.md)
set_tests_properties(package_make PROPERTIES FIXTURES_SETUP dvk_package)
set_tests_properties(package_check PROPERTIES FIXTURES_REQUIRED dvk_package)
set_tests_properties(pecheck_selftest pecheck_images pecheck_exports package_make package_check
  PROPERTIES LABELS package TIMEOUT 600)
