# Copies a built folder into the home folder of whoever runs the build step
# (HOME is read now, not when the build tree was configured):
#   cmake -DSOURCE=<folder> -DDEST=<path below $HOME> [-DMERGE=ON] [-DSYSTEM=<paths>] -P InstallUser.cmake
# Without MERGE the destination is replaced as a whole, through a copy beside
# it that is renamed into place, so a failed copy leaves the old one intact.
# With MERGE the files are added to the destination and nothing of it is removed.
# SYSTEM lists where a package installs the same bundle for every user: a copy
# found there is reported, since hosts then list the plug-in twice.
if(NOT SOURCE OR NOT DEST)
  message(FATAL_ERROR "install-user: SOURCE and DEST are required")
endif()
if("$ENV{HOME}" STREQUAL "" OR NOT IS_DIRECTORY "$ENV{HOME}")
  message(FATAL_ERROR "install-user: HOME is not set to a folder")
endif()
if(NOT IS_DIRECTORY "${SOURCE}")
  message(FATAL_ERROR "install-user: ${SOURCE} is not built")
endif()
set(target "$ENV{HOME}/${DEST}")
get_filename_component(parent "${target}" DIRECTORY)
file(MAKE_DIRECTORY "${parent}")
if(MERGE)
  file(COPY "${SOURCE}/" DESTINATION "${target}")
else()
  set(staging "${target}.installing")
  file(REMOVE_RECURSE "${staging}")
  file(COPY "${SOURCE}/" DESTINATION "${staging}")
  file(REMOVE_RECURSE "${target}")
  file(RENAME "${staging}" "${target}")
endif()
message(STATUS "Installed ${target}")
foreach(other IN LISTS SYSTEM)
  if(EXISTS "${other}")
    message(WARNING "install-user: ${other} is installed as well (the vesk-orvo package): hosts list "
                    "the plug-in twice and lilv warns about two bundles of one plug-in. Keep one of them: "
                    "remove the package (sudo apt remove vesk-orvo) or the copy in ${target}.")
  endif()
endforeach()
