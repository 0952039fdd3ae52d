#!/usr/bin/env bash
# Release signing for the game's automatic update (needs the openssl program).
#
#   sign-release.sh keygen KEY.pem                 make a new Ed25519 key pair; prints the public key
#   sign-release.sh pubkey KEY.pem                 print the public key of KEY.pem
#   sign-release.sh sign KEY.pem VERSION ARCHIVE   write ARCHIVE.sig for the release VERSION
#   sign-release.sh verify PUBKEY VERSION ARCHIVE  check ARCHIVE.sig as the game does
#
# The public key is printed as base64 of its 32 raw bytes: build the game with
# -DINKCLASH_UPDATE_PUBLIC_KEY=<it> (or set INKCLASH_UPDATE_PUBLIC_KEY to try a
# build). VERSION must be exactly the text of the web site's version file
# (surrounding white space aside): the signature covers it together with the
# archive's SHA-512, so an older signed archive cannot pass for a newer one.
# Upload ARCHIVE as /downloads/Inkclash_Game.zip and ARCHIVE.sig beside it.
# KEY.pem is the release secret: keep it off the web site and out of the repository.
set -euo pipefail

die() { echo "sign-release.sh: $*" >&2; exit 1; }
usage() { sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

# The DER header of an Ed25519 SubjectPublicKeyInfo; the 32 key bytes follow it.
SPKI_PREFIX_HEX=302a300506032b6570032100

public_key_b64() { # KEY.pem
  openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | base64 -w0
  echo
}

check_version() { # VERSION
  case "$1" in
    *$'\n'* | *$'\r'*) die "the version must be one line" ;;
  esac
  local trimmed
  trimmed=$(printf '%s' "$1" | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//')
  [ -n "$trimmed" ] || die "the version is empty"
  [ "$trimmed" = "$1" ] || die "the version has white space around it"
}

# The bytes the signature covers (the game builds the same).
signed_message() { # VERSION ARCHIVE OUT
  local digest
  digest=$(openssl dgst -sha512 -r "$2" | cut -d' ' -f1)
  printf 'inkclash-update\n%s\n%s\n' "$1" "$digest" > "$3"
}

cmd=${1:-}
case "$cmd" in
  keygen)
    [ $# -eq 2 ] || usage
    [ -e "$2" ] && die "$2 exists; not overwriting a key"
    (umask 077; openssl genpkey -algorithm ed25519 -out "$2")
    public_key_b64 "$2"
    ;;
  pubkey)
    [ $# -eq 2 ] || usage
    public_key_b64 "$2"
    ;;
  sign)
    [ $# -eq 4 ] || usage
    check_version "$3"
    [ -f "$4" ] || die "no archive at $4"
    tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
    signed_message "$3" "$4" "$tmp/message"
    openssl pkeyutl -sign -inkey "$2" -rawin -in "$tmp/message" -out "$4.sig"
    [ "$(wc -c < "$4.sig")" -eq 64 ] || die "openssl did not make a 64-byte signature"
    echo "wrote $4.sig"
    ;;
  verify)
    [ $# -eq 4 ] || usage
    check_version "$3"
    [ -f "$4" ] && [ -f "$4.sig" ] || die "need $4 and $4.sig"
    tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
    raw_hex=$(printf '%s' "$2" | base64 -d 2>/dev/null | od -An -v -tx1 | tr -d ' \n') || die "the public key is not base64"
    [ ${#raw_hex} -eq 64 ] || die "the public key is not 32 bytes"
    printf '%b' "$(printf '%s%s' "$SPKI_PREFIX_HEX" "$raw_hex" | sed 's/../\\x&/g')" > "$tmp/key.der"
    signed_message "$3" "$4" "$tmp/message"
    openssl pkeyutl -verify -pubin -inkey "$tmp/key.der" -keyform DER -rawin -in "$tmp/message" -sigfile "$4.sig"
    ;;
  *) usage ;;
esac
