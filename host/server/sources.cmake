# The embedded server and the client session, compiled into the client framework.
# Include this file and add ${ORV_SERVER_SOURCES} to the framework's sources;
# the framework needs the include directories in ORV_SERVER_INCLUDE_DIRS and Qt5::Sql.
set(ORV_SERVER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/OrvServer.h
    ${CMAKE_CURRENT_LIST_DIR}/OrvServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrvServerSchema.h
    ${CMAKE_CURRENT_LIST_DIR}/OrvServerSchema.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrvCalc.h
    ${CMAKE_CURRENT_LIST_DIR}/OrvCalc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../client/OrvCliSes.h
    ${CMAKE_CURRENT_LIST_DIR}/../client/OrvCliSes.cpp
)
set(ORV_SERVER_INCLUDE_DIRS
    ${CMAKE_CURRENT_LIST_DIR}
    ${CMAKE_CURRENT_LIST_DIR}/../client
)
