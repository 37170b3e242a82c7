# The embedded server and the client session, compiled into the client framework.
# Include this file and add ${ORV_SERVER_SOURCES} to the framework's sources;
# the framework needs the include directories in ORV_SERVER_INCLUDE_DIRS, Qt5::Sql and
# the SQLite library in ORV_SERVER_LIBS (its authorizer guards the sessions' reads).
set(ORV_SERVER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/OrvServer.h
    ${CMAKE_CURRENT_LIST_DIR}/OrvServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrvServerPrivate.h
    ${CMAKE_CURRENT_LIST_DIR}/OrvServerReads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrvServerUpdates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrvServerUsers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrvServerDemo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrvServerPackets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrvServerSchema.h
    ${CMAKE_CURRENT_LIST_DIR}/OrvServerSchema.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrvServerChanges.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrvServerLinks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrvBackend.h
    ${CMAKE_CURRENT_LIST_DIR}/OrvBackend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sqlite/SqliteBackend.h
    ${CMAKE_CURRENT_LIST_DIR}/sqlite/SqliteBackend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/postgres/PostgresBackend.h
    ${CMAKE_CURRENT_LIST_DIR}/postgres/PostgresBackend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrvCalc.h
    ${CMAKE_CURRENT_LIST_DIR}/OrvCalc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../client/OrvCliSes.h
    ${CMAKE_CURRENT_LIST_DIR}/../client/OrvCliSes.cpp
)
set(ORV_SERVER_INCLUDE_DIRS
    ${CMAKE_CURRENT_LIST_DIR}
    ${CMAKE_CURRENT_LIST_DIR}/../client
)
find_library(ORV_SQLITE3_LIBRARY NAMES sqlite3 REQUIRED)
find_path(ORV_SQLITE3_INCLUDE_DIR sqlite3.h REQUIRED)
set(ORV_SERVER_LIBS ${ORV_SQLITE3_LIBRARY})
list(APPEND ORV_SERVER_INCLUDE_DIRS ${ORV_SQLITE3_INCLUDE_DIR})
# libpq itself: the connection watch and the health of the driver's connections.
find_library(ORV_PQ_LIBRARY NAMES pq REQUIRED)
find_path(ORV_PQ_INCLUDE_DIR libpq-fe.h PATH_SUFFIXES postgresql REQUIRED)
list(APPEND ORV_SERVER_LIBS ${ORV_PQ_LIBRARY})
list(APPEND ORV_SERVER_INCLUDE_DIRS ${ORV_PQ_INCLUDE_DIR})
