#!/usr/bin/env bash
# TEST ONLY. Regenerates the certificate authority and the 127.0.0.1/localhost server certificate
# that the fake HTTPS peers in tests/peers/ present, and an untrusted self-signed one. Only the test build (the "sanitize" preset)
# trusts this authority; its private key is thrown away after signing so nothing else can be issued
# under it. Valid for about a hundred years so the tests never expire.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -new -nodes -newkey rsa:2048 -sha256 -days 36500 \
  -keyout "$work/ca.key" -out test-ca.pem \
  -subj "/O=Quorrel Desktop tests/CN=Quorrel TEST-ONLY certificate authority" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash"

openssl req -new -nodes -newkey rsa:2048 -sha256 \
  -keyout test-server.key -out "$work/server.csr" \
  -subj "/O=Quorrel Desktop tests/CN=127.0.0.1 (TEST ONLY)"

cat > "$work/server.ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
EXT

openssl x509 -req -in "$work/server.csr" -CA test-ca.pem -CAkey "$work/ca.key" -CAcreateserial \
  -CAserial "$work/ca.srl" -days 36500 -sha256 -extfile "$work/server.ext" -out test-server.pem

# A self-signed certificate that nothing trusts: stands in for local game APIs that serve their own
# certificates, and proves that verification is on by default.
openssl req -x509 -new -nodes -newkey rsa:2048 -sha256 -days 36500 \
  -keyout test-untrusted.key -out test-untrusted.pem \
  -subj "/O=Quorrel Desktop tests/CN=127.0.0.1 (TEST ONLY, untrusted)" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
