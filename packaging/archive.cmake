# Makes one archive from a manifest: lays the files out under STAGE/TOP as
# the manifest says, then packs them in the manifest's order (not the
# folder's), each with the time MTIME, so that the same files give the same
# archive. Run by the build as
#   cmake -DMANIFEST=m -DSTAGE=s -DTOP=t -DOUT=a -DFORMAT=gnutar|zip -DMTIME=... -P archive.cmake
# Each manifest line is "<path in the archive under TOP><tab><file>".
file(STRINGS ${MANIFEST} lines)
file(REMOVE_RECURSE ${STAGE})
set(members)
foreach(line IN LISTS lines)
  string(REPLACE "\t" ";" fields "${line}")
  list(GET fields 0 dest)
  list(GET fields 1 src)
  configure_file(${src} ${STAGE}/${TOP}/${dest} COPYONLY)
  list(APPEND members ${TOP}/${dest})
endforeach()

if(FORMAT STREQUAL "zip")
  set(mode cf)
else()
  set(mode czf)
endif()
file(REMOVE ${OUT})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar ${mode} ${OUT} --format=${FORMAT} "--mtime=${MTIME}" -- ${members}
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot make ${OUT}")
endif()
