# The kiosk's units, for the package's maintainer scripts (sourced by sh):
# kelvane@CONSOLE enabled in place of that console's login prompt, or the
# prompt given back. Where systemctl is not there yet (a debootstrap that
# configures systemd after this package), the links that systemctl would make
# are made by hand, so that the station's first boot has its kiosk all the same.

kiosk_units=/etc/systemd/system
kiosk_template=/lib/systemd/system/kelvane@.service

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

# The kiosk on CONSOLE no longer starts at boot; the login prompt does again.
disable_kiosk() {
    if have_systemctl; then
        systemctl disable --quiet "kelvane@$1.service" || true
        systemctl unmask --quiet "$(getty_of "$1")" || true
        return 0
    fi
    rm -f "$kiosk_units/multi-user.target.wants/kelvane@$1.service"
    login=$kiosk_units/$(getty_of "$1")
    if [ -L "$login" ] && [ "$(readlink "$login")" = /dev/null ]; then
        rm -f "$login"
    fi
}
