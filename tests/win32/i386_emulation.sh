# 32-bit Wine is itself a 32-bit Linux program. On a kernel that cannot run
# those, qemu-i386 user emulation can, once it is registered with binfmt_misc
# (which takes root and a mountable binfmt_misc): this script registers it
# where it can. Sourced by scripts/windows.sh --i686 before its Wine session;
# sets WINE32_EMULATED=1 when 32-bit programs run through the emulator, and
# WINE32_NOT_RUN to the reason when 32-bit Wine cannot run Windows programs
# here at all.
WINE32_EMULATED="" WINE32_NOT_RUN=""
I386_BINFMT=${I386_BINFMT:-/proc/sys/fs/binfmt_misc}
I386_QEMU=${I386_QEMU:-/usr/bin/qemu-i386-static}
# An i386 ELF executable or shared object (the mask leaves out the OS/ABI byte
# and the low bit of the type).
I386_MAGIC='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
I386_MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

i386_registered() { grep -qx enabled "$I386_BINFMT/qemu-i386" 2>/dev/null; }

i386_register() {
  [ -x "$I386_QEMU" ] || { echo "no $I386_QEMU (Debian's qemu-user-static)"; return 1; }
  [ "$(id -u)" -eq 0 ] || { echo "registering the emulator with binfmt_misc needs root"; return 1; }
  if [ ! -e "$I386_BINFMT/register" ] &&
     ! mount -t binfmt_misc binfmt_misc "$I386_BINFMT" 2>/dev/null; then
    echo "binfmt_misc cannot be mounted at $I386_BINFMT"
    return 1
  fi
  # F: the kernel opens the emulator now, so that it is found in any mount namespace.
  printf '%s' ":qemu-i386:M::$I386_MAGIC:$I386_MASK:$I386_QEMU:F" >"$I386_BINFMT/register" 2>/dev/null ||
    { echo "binfmt_misc refused the registration"; return 1; }
}

if i386_registered; then
  WINE32_EMULATED=1
elif ! "$WINE" --version >/dev/null 2>&1; then
  if reason=$(i386_register); then
    WINE32_EMULATED=1
    echo "windows i686: this kernel runs no 32-bit programs; qemu-i386 registered with binfmt_misc to run them"
  else
    WINE32_NOT_RUN="this kernel runs no 32-bit programs and qemu-i386 cannot stand in: $reason"
  fi
fi
if [ -n "$WINE32_EMULATED" ] && [ -z "$WINE32_NOT_RUN" ]; then
  # Without its preloader, 32-bit Wine cannot reserve the addresses it needs
  # in the emulator's address space and fails after a minute.
  if [ ! -e /usr/lib/wine/wine-preloader ]; then
    WINE32_NOT_RUN="32-bit Wine runs under qemu-i386 here and needs its preloader (Debian's wine32-preloader)"
  elif ! "$WINE" --version >/dev/null 2>&1; then
    WINE32_NOT_RUN="32-bit Wine does not start under qemu-i386"
  fi
fi
