# Locks or unlocks the login keyring of the test session's gnome-keyring, as a
# desktop whose keyring is locked has it:
#   keyring.py lock | unlock
# Unlocking uses the password scripts/with-keyring gave it
# (KESTRIUM_TEST_KEYRING_PASSWORD), through the interface gnome-keyring keeps
# for its own password manager: the Secret Service's own Unlock would ask a
# prompter, and the test session has none. Prints "locked" or "unlocked".
import os
import sys

import dbus

NAME = "org.freedesktop.secrets"
LOGIN = "/org/freedesktop/secrets/collection/login"

bus = dbus.SessionBus()
service = bus.get_object(NAME, "/org/freedesktop/secrets")
if sys.argv[1:] == ["lock"]:
    service.Lock([dbus.ObjectPath(LOGIN)], dbus_interface="org.freedesktop.Secret.Service")
elif sys.argv[1:] == ["unlock"]:
    _, session = service.OpenSession(
        "plain", dbus.String("", variant_level=1), dbus_interface="org.freedesktop.Secret.Service"
    )
    password = os.environ["KESTRIUM_TEST_KEYRING_PASSWORD"].encode()
    secret = dbus.Struct((session, dbus.ByteArray(b""), dbus.ByteArray(password), "text/plain"))
    service.UnlockWithMasterPassword(
        dbus.ObjectPath(LOGIN), secret, dbus_interface="org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"
    )
else:
    sys.exit("usage: keyring.py lock | unlock")
collection = bus.get_object(NAME, LOGIN)
locked = collection.Get("org.freedesktop.Secret.Collection", "Locked", dbus_interface="org.freedesktop.DBus.Properties")
print("locked" if locked else "unlocked")
