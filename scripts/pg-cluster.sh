#!/usr/bin/env bash
# A throw-away PostgreSQL server on loopback for the tests.
#   pg-cluster.sh start DIR   new cluster in DIR (must not exist), prints "PORT PASSWORD"
#   pg-cluster.sh stop DIR    stops it and removes DIR
#   pg-cluster.sh fixture-start FILE   a cluster in a new temporary directory;
#                                      FILE gets its directory, location and password
#   pg-cluster.sh fixture-stop FILE    stops the cluster FILE names and removes FILE
# The superuser is "orvtest"; its password is random and asked on TCP.
# Every statement goes to DIR/server.log, so tests can see what reached the server.
# PostgreSQL refuses to run as root: then the cluster belongs to the
# "postgres" system user.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
    echo "usage: $0 start|stop DIR" >&2
    exit 2
fi

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] || [ ! -x "$bin/pg_ctl" ]; then
    echo "pg-cluster: no PostgreSQL server found under /usr/lib/postgresql" >&2
    exit 1
fi

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

case "$cmd" in
start)
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
    chmod 700 "$dir"
    password=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
    printf '%s\n' "$password" > "$dir/pw"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/pw"
    as_owner "$bin/initdb" -D "$dir/data" -U orvtest --pwfile="$dir/pw" -A scram-sha-256 \
        --auth-local=trust -E UTF8 --no-locale >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        exit 1
    }
    rm -f "$dir/pw"
    # A free port: the server refuses one in use, so try a few.
    for _ in 1 2 3 4 5 6 7 8; do
        port=$((20000 + RANDOM % 30000))
        if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
            -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=200 -c log_statement=all" \
            start >/dev/null 2>&1; then
            echo "$port $password"
            exit 0
        fi
    done
    cat "$dir/server.log" >&2 || true
    exit 1
    ;;
stop)
    if [ -d "$dir/data" ]; then
        as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
fixture-start)
    parent=$(mktemp -d "${TMPDIR:-/tmp}/orv-pg.XXXXXX")
    chmod 755 "$parent"
    out=$("$0" start "$parent/cluster")
    read -r port password <<<"$out"
    umask 077
    printf '%s\npostgresql://orvtest@127.0.0.1:%s/\n%s\n' "$parent/cluster" "$port" "$password" >"$dir"
    echo "pg-cluster: PostgreSQL on 127.0.0.1:$port in $parent"
    ;;
fixture-stop)
    if [ -f "$dir" ]; then
        cluster=$(head -n 1 "$dir")
        "$0" stop "$cluster"
        rmdir "$(dirname "$cluster")" 2>/dev/null || true
        rm -f "$dir"
    fi
    ;;
restart)
    # Stops and starts the server on the same port (a server restart during a run).
    # The same log file: pg_ctl forgets it otherwise.
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w restart >/dev/null
    ;;
*)
    echo "usage: $0 start|stop|restart DIR" >&2
    exit 2
    ;;
esac
