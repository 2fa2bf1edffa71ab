#!/usr/bin/python3
"""A stand-in for udisks2 on a test's private bus: usage: fake_udisks.py LOG DEVICE REMOVABLE.

Owns org.freedesktop.UDisks2 on the bus named by DBUS_SESSION_BUS_ADDRESS and offers one disk:
a drive (Removable as REMOVABLE, 0 or 1) holding one partition with a mounted file system whose
DeviceNumber is DEVICE (the st_dev of the folder the test uses as the disk). Every call that
would change the disk is appended to LOG as a JSON line and succeeds without touching anything.
Prints "ready" once the name is owned, and runs until it is ended.

Needs Debian's python3-dbus and python3-gi.
"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

ROOT = "/org/freedesktop/UDisks2"
BLOCK = ROOT + "/block_devices/sdz1"
DRIVE = ROOT + "/drives/Kelvane_Test_Stick"
UDISKS = "org.freedesktop.UDisks2"


class Disk(dbus.service.Object):
    def __init__(self, bus, log, device, removable):
        super().__init__(bus, ROOT)
        self.log = log
        self.device = device
        self.removable = removable
        self.block = Block(bus, self)

    def record(self, method, *arguments):
        with open(self.log, "a") as f:
            f.write(json.dumps({"method": method, "arguments": arguments}) + "\n")

    @dbus.service.method("org.freedesktop.DBus.ObjectManager", in_signature="",
                         out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        self.record("GetManagedObjects")
        block = {
            "org.freedesktop.UDisks2.Block": {
                "Device": dbus.ByteArray(b"/dev/sdz1\0"),
                "DeviceNumber": dbus.UInt64(self.device),
                "Drive": dbus.ObjectPath(DRIVE),
                "IdLabel": "KELVATEST",
                "IdType": "vfat",
                "HintSystem": False,
                "ReadOnly": False,
            },
            "org.freedesktop.UDisks2.Filesystem": {
                "MountPoints": dbus.Array([dbus.ByteArray(b"/media/test/KELVATEST\0")],
                                          signature="ay"),
            },
            "org.freedesktop.UDisks2.Partition": {"Number": dbus.UInt32(1)},
        }
        drive = {
            "org.freedesktop.UDisks2.Drive": {
                "Removable": self.removable,
                "MediaRemovable": self.removable,
                "Model": "Test Stick",
            },
        }
        return dbus.Dictionary({dbus.ObjectPath(BLOCK): block, dbus.ObjectPath(DRIVE): drive},
                               signature="oa{sa{sv}}")


class Block(dbus.service.Object):
    def __init__(self, bus, disk):
        super().__init__(bus, BLOCK)
        self.disk = disk

    @dbus.service.method("org.freedesktop.UDisks2.Block", in_signature="sa{sv}", out_signature="")
    def Format(self, kind, options):
        self.disk.record("Format", str(kind), {str(k): str(v) for k, v in options.items()})

    @dbus.service.method("org.freedesktop.UDisks2.Filesystem", in_signature="a{sv}",
                         out_signature="")
    def Unmount(self, options):
        self.disk.record("Unmount")

    @dbus.service.method("org.freedesktop.UDisks2.Filesystem", in_signature="a{sv}",
                         out_signature="s")
    def Mount(self, options):
        self.disk.record("Mount")
        return "/media/test/KELVATEST"


def main():
    log, device, removable = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    disk = Disk(bus, log, device, removable)
    name = dbus.service.BusName(UDISKS, bus, do_not_queue=True)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del disk, name


if __name__ == "__main__":
    main()
