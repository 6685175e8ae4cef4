#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Starts KWallet's daemon in this D-Bus session with its wallet open, as the PAM module does at a
desktop login: the daemon gets the key on a pipe and the login environment on a local socket, and
opens (or creates) the wallet with it, so that no password dialog ever shows. The wallet is a real
encrypted one in $XDG_DATA_HOME/kwalletd. Prints the daemon's process id.

Usage: start-kwallet.py LOG-FILE
"""
import hashlib
import os
import shutil
import socket
import subprocess
import sys

# The daemon reads this many bytes of key (its PBKDF2-SHA512 key size).
KEY_SIZE = 56


def write_config():
    config = os.path.join(os.environ["XDG_CONFIG_HOME"], "kwalletrc")
    with open(config, "w", encoding="utf-8") as out:
        out.write("[Wallet]\nEnabled=true\nFirst Use=false\nUse One Wallet=true\n"
                  "Default Wallet=kdewallet\nLocal Wallet=kdewallet\nPrompt on Open=false\n"
                  "Close When Idle=false\nLeave Open=true\n")


def main():
    daemon = shutil.which("kwalletd5") or shutil.which("kwalletd6")
    if not daemon:
        sys.exit("no kwalletd5 or kwalletd6 installed")
    write_config()
    key = hashlib.sha512(b"vantiro test wallet").digest()[:KEY_SIZE]
    key_read, key_write = os.pipe()
    socket_path = os.path.join(os.environ["XDG_RUNTIME_DIR"], "kwallet-login.socket")
    login = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    login.bind(socket_path)
    login.listen(1)
    env = dict(os.environ, PAM_KWALLET5_LOGIN="1", QT_QPA_PLATFORM="offscreen")
    with open(sys.argv[1], "ab") as log:
        process = subprocess.Popen([daemon, "--pam-login", str(key_read), str(login.fileno())],
                                   pass_fds=(key_read, login.fileno()), env=env,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    os.close(key_read)
    os.write(key_write, key)
    os.close(key_write)
    # No environment to hand on: connect and close, which ends the daemon's wait.
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    client.connect(socket_path)
    client.close()
    login.close()
    os.unlink(socket_path)
    print(process.pid)


main()
