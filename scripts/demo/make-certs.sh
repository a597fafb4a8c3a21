#!/usr/bin/env bash
# Throwaway certificates for trying Modbus/TCP Security (Modbus over TLS) on loopback, made
# with the openssl command line:
#   bash scripts/demo/make-certs.sh DIR [ROLE]
# DIR receives (PEM, keys unencrypted):
#   ca.pem ca.key                  the demo's certificate authority (trust anchor of both sides)
#   server.pem server.key          server certificate for 127.0.0.1, ::1 and localhost
#   client.pem client.key          client certificate carrying the Modbus role ROLE (default
#                                  "Operator") in extension 1.3.6.1.4.1.50316.802.1
#   client-norole.pem .key         client certificate of the same CA without a role
#   expired.pem expired.key        server certificate of the CA whose validity ended in 2020
#   other-ca.pem other-ca.key      a second authority nobody trusts
#   unknown.pem unknown.key        server certificate for 127.0.0.1/localhost from other-ca
#   unknown-client.pem .key        client certificate with a role from other-ca
# The role extension holds the role as an ASN.1 UTF8String, as Modbus/TCP Security encodes it.
# Keys are P-256 (quick to make, accepted by every TLS 1.2/1.3 stack). Everything is made anew
# on each run; nothing else in DIR is touched.
set -euo pipefail

dir="${1:?usage: make-certs.sh DIR [ROLE]}"
role="${2:-Operator}"
case "$role" in
  *[!A-Za-z0-9._-]*|"")
    echo "make-certs.sh: the role may hold letters, digits, '.', '_' and '-' only" >&2
    exit 1
    ;;
esac
mkdir -p "$dir"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-certs-XXXXXX")"
trap 'rm -rf "$work"' EXIT

key() {
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null
  chmod 600 "$1"
}

# Extensions of each kind of certificate.
cat >"$work/ext.cnf" <<EOF
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, IP:::1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[client]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
1.3.6.1.4.1.50316.802.1 = ASN1:UTF8String:$role

[client_norole]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF

# ca NAME SUBJECT: a self-signed authority.
ca() {
  key "$dir/$1.key"
  openssl req -new -x509 -key "$dir/$1.key" -subj "$2" -days 3650 -sha256 \
    -config "$work/ext.cnf" -extensions ca -out "$dir/$1.pem"
}

# leaf NAME SUBJECT SECTION CA [STARTDATE ENDDATE]: a certificate of the authority CA.
leaf() {
  local name="$1" subject="$2" section="$3" issuer="$4"
  key "$dir/$name.key"
  openssl req -new -key "$dir/$name.key" -subj "$subject" -out "$work/$name.csr"
  if [ $# -ge 6 ]; then
    # A validity in the past needs `openssl ca`, which takes explicit dates.
    local db="$work/db-$name"
    mkdir -p "$db"
    : >"$db/index.txt"
    cat >"$db/ca.cnf" <<EOF
[ca]
default_ca = this
[this]
database = $db/index.txt
new_certs_dir = $db
serial = $db/serial
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[any]
commonName = supplied
EOF
    openssl rand -hex 16 >"$db/serial"
    openssl ca -batch -notext -config "$db/ca.cnf" -cert "$dir/$issuer.pem" \
      -keyfile "$dir/$issuer.key" -in "$work/$name.csr" -out "$dir/$name.pem" \
      -startdate "$5" -enddate "$6" -extfile "$work/ext.cnf" -extensions "$section" 2>/dev/null
  else
    openssl x509 -req -in "$work/$name.csr" -CA "$dir/$issuer.pem" -CAkey "$dir/$issuer.key" \
      -CAcreateserial -CAserial "$work/$issuer.srl" -days 825 -sha256 \
      -extfile "$work/ext.cnf" -extensions "$section" -out "$dir/$name.pem" 2>/dev/null
  fi
}

ca ca "/O=Orvane demo/CN=Orvane demo CA"
ca other-ca "/O=Somebody else/CN=Unknown CA"
leaf server "/O=Orvane demo/CN=localhost" server ca
leaf client "/O=Orvane demo/CN=Orvane demo client" client ca
leaf client-norole "/O=Orvane demo/CN=Orvane demo client without role" client_norole ca
leaf expired "/O=Orvane demo/CN=localhost" server ca 20200101000000Z 20200102000000Z
leaf unknown "/O=Somebody else/CN=localhost" server other-ca
leaf unknown-client "/O=Somebody else/CN=Unknown client" client other-ca
echo "make-certs.sh: certificates in $dir (client role \"$role\")"
