# The kiosk's units, for the package's maintainer scripts (sourced by sh):
# kelvane@CONSOLE enabled in place of that console's login prompt, or the
# prompt given back, and the units started and stopped the way
# deb-systemd-invoke does it (/usr/sbin/policy-rc.d may forbid it, as in an
# image being built). Every call of systemctl is here, so that the rule holds
# for each. Where systemctl is not there yet (a debootstrap that configures
# systemd after this package), the links that systemctl would make are made
# by hand, so that the station's first boot has its kiosk all the same.

kiosk_units=/etc/systemd/system
kiosk_template=/lib/systemd/system/kelvane@.service

kiosk_say() {
    printf 'kelvane: %s\n' "$*" >&2
}

# The login prompt's unit of CONSOLE (a virtual console or "console").
getty_of() {
    case $1 in
    console) echo console-getty.service ;;
    *) echo "getty@$1.service" ;;
    esac
}

have_systemctl() {
    command -v systemctl >/dev/null
}

systemd_running() {
    [ -d /run/systemd/system ] && have_systemctl
}

# Whether the system console is the kernel's, written to a virtual console:
# it then follows whichever virtual console is in the foreground, and its
# keyboard is that console's, which a login may hold. A container's console
# (a pseudo-terminal) and a serial console are not.
console_follows_virtual_consoles() {
    [ -c /dev/console ] || return 1
    [ "$(stat -L -c %t:%T /dev/console 2>/dev/null)" = 5:1 ] || return 1
    for active in $(cat /sys/class/tty/console/active 2>/dev/null); do
        case $active in
        tty[0-9]*) return 0 ;;
        esac
    done
    return 1
}

# Why CONSOLE cannot have the kiosk, in one line; nothing when it can.
console_fault() {
    case $1 in
    none) ;;
    console)
        if console_follows_virtual_consoles; then
            echo "the system console follows the foreground virtual console here" \
                "($(cat /sys/class/tty/console/active)), whose login would share its keyboard:" \
                "give a virtual console such as tty1"
        fi
        ;;
    tty[1-9] | tty[1-5][0-9] | tty6[0-3])
        # Only a booted system has its devices; an image being built has not.
        if [ -d /run/systemd/system ] && [ ! -c "/dev/$1" ]; then
            echo "this machine has no /dev/$1"
        fi
        ;;
    *) echo "not a console: a virtual console tty1 to tty63, \"console\" or \"none\"" ;;
    esac
}

# Whether /usr/sbin/policy-rc.d lets ACTION be done to UNIT, by the rule of
# deb-systemd-invoke: 101 forbids it, anything else lets it be done.
unit_action_allowed() {
    policy=${DPKG_ROOT:-}/usr/sbin/policy-rc.d
    [ -x "$policy" ] || return 0
    status=0
    "$policy" "$1" "$2" >/dev/null 2>&1 || status=$?
    if [ "$status" -eq 101 ]; then
        kiosk_say "policy-rc.d forbids to $2 $1: left as it is"
        return 1
    fi
    return 0
}

# systemctl ACTION UNIT [OPTIONS] in a booted system, where policy-rc.d lets it.
unit_action() {
    action=$1 unit=$2
    shift 2
    systemd_running || return 0
    unit_action_allowed "$unit" "$action" || return 0
    systemctl "$@" "$action" "$unit" || true
}

unit_active() {
    systemd_running && systemctl --quiet is-active "$1" 2>/dev/null
}

# The kiosk's unit file state on CONSOLE: enabled, disabled, masked, ...
kiosk_state() {
    if have_systemctl; then
        systemctl is-enabled "kelvane@$1.service" 2>/dev/null || true
    elif [ -L "$kiosk_units/multi-user.target.wants/kelvane@$1.service" ]; then
        echo enabled
    else
        echo disabled
    fi
}

# The consoles whose kiosk is enabled, by whomever.
enabled_kiosks() {
    find "$kiosk_units" -path '*.wants/kelvane@*.service' 2>/dev/null |
        sed 's|.*/kelvane@\(.*\)\.service$|\1|' | sort -u
}

# The kiosk on CONSOLE starts at boot, and the console's login prompt does not.
enable_kiosk() {
    if have_systemctl; then
        systemctl mask --quiet "$(getty_of "$1")" || true
        systemctl enable --quiet "kelvane@$1.service" || true
        return 0
    fi
    login=$kiosk_units/$(getty_of "$1")
    # A unit file of the administrator's own at that place stays.
    [ -e "$login" ] || [ -L "$login" ] || ln -s /dev/null "$login"
    mkdir -p "$kiosk_units/multi-user.target.wants"
    ln -sfn "$kiosk_template" "$kiosk_units/multi-user.target.wants/kelvane@$1.service"
}

# The kiosk on CONSOLE no longer starts at boot, and the console's login
# prompt does again: its mask goes (a unit file of the administrator's own
# at that place stays).
disable_kiosk() {
    login=$kiosk_units/$(getty_of "$1")
    if have_systemctl; then
        systemctl disable --quiet "kelvane@$1.service" 2>/dev/null || true
        if [ -L "$login" ] && [ "$(readlink "$login")" = /dev/null ]; then
            systemctl unmask --quiet "$(getty_of "$1")" || true
        fi
        return 0
    fi
    rm -f "$kiosk_units"/*.wants/"kelvane@$1.service"
    if [ -L "$login" ] && [ "$(readlink "$login")" = /dev/null ]; then
        rm -f "$login"
    fi
}

# The kiosk leaves CONSOLE: it stops, and the console's login prompt comes back.
give_back_console() {
    disable_kiosk "$1"
    systemd_running || return 0
    getty=$(getty_of "$1") kiosk=kelvane@$1.service
    # Starting the login would stop the kiosk through their conflict: both
    # steps are asked for first.
    unit_action_allowed "$kiosk" stop && unit_action_allowed "$getty" start || return 0
    systemctl stop "$kiosk" || true
    systemctl start --no-block "$getty" || true
}

# The outermost package tool that this script runs under (apt, dpkg,
# dpkg-reconfigure, ...): the installation has ended when it has.
installation_pid() {
    pid=$$ top=$PPID
    while [ "$pid" -gt 1 ] && [ -r "/proc/$pid/stat" ]; do
        case $(cat "/proc/$pid/comm" 2>/dev/null) in
        apt | apt-get | aptitude | dpkg | dpkg-reconfigur* | dpkg-preconfigu* | unattended-upgr*)
            top=$pid
            ;;
        esac
        pid=$(sed 's/.*) [A-Za-z] \([0-9]*\) .*/\1/' "/proc/$pid/stat")
    done
    echo "$top"
}

# The kiosk takes CONSOLE from its login prompt. Run from that very login (an
# administrator who installs at the station's console, on a system without
# libpam-systemd, has the session in the login's unit), stopping the login
# would end this installation half-way: a unit of its own then replaces the
# login once the installation has ended.
replace_login() {
    getty=$(getty_of "$1") kiosk=kelvane@$1.service
    systemd_running || return 0
    unit_action_allowed "$getty" stop && unit_action_allowed "$kiosk" start || return 0
    if grep -q "/$getty\$" /proc/self/cgroup 2>/dev/null; then
        systemd-run --no-block --quiet --collect --unit="kelvane-takeover-$1" \
            --description="Kelvane kiosk takes $1 after the installation" \
            /bin/sh -c 'tail --pid="$1" -f /dev/null; systemctl stop "$2"; systemctl start "$3"' \
            takeover "$(installation_pid)" "$getty" "$kiosk" || true
        kiosk_say "$kiosk replaces this login on $1 once the installation has ended"
        return 0
    fi
    systemctl stop "$getty" || true
    systemctl start --no-block "$kiosk" || true
}
