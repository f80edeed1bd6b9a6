# Install rules: the two programs, their manual pages, the example parameter
# files, the README and the bash completion, in the places a Linux user looks
# for them.
# `make install PREFIX=... [DESTDIR=...]` runs these; the install manifest in
# the build directory lists every file so that `make uninstall` can remove them.
include(GNUInstallDirs)

set(TAVRO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavro)

install(TARGETS tavro tavro-hostsim
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT tavro)

install(FILES ${CMAKE_SOURCE_DIR}/doc/tavro.1 ${CMAKE_SOURCE_DIR}/doc/tavro-hostsim.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT tavro)

install(FILES ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${TAVRO_DOC_DIR}
        COMPONENT tavro)

# Examples are meant to be copied and edited, so they are installed read-only
# for everyone and keep their names.
file(GLOB TAVRO_EXAMPLES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/examples/*.prm ${CMAKE_SOURCE_DIR}/examples/*.lst)
install(FILES ${TAVRO_EXAMPLES}
        DESTINATION ${TAVRO_DOC_DIR}/examples
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        COMPONENT tavro)

# bash-completion loads a command's completion from this directory of the
# prefix's data directory by itself, the first time the command is completed.
install(FILES ${CMAKE_SOURCE_DIR}/data/bash-completion/tavro
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        COMPONENT tavro)
