# Makes the update tests' signed files once per build, with openssl, msibuild and osslsigncode:
# a test CA, a server certificate, two code-signing publishers, and a small Windows Installer
# file unsigned, signed by each publisher and spoiled after signing. Every test program copies
# them and starts its own server on them, instead of making four keys again in each process.
#
#   cmake -DOUT_DIR=<folder> -DSTAMP=<file> -P make_update_files.cmake
#
# Made in a folder of their own beside OUT_DIR and moved into place whole, so a run cut short
# leaves no half of them for the tests to read.
cmake_minimum_required(VERSION 3.25)

set(work "${OUT_DIR}.making")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

function(step)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${work}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "update test files: ${command} failed (${status}):\n${out}")
  endif()
endfunction()

# The build tree may outlive a month: the certificates hold for as long as it may be used.
set(days 3650)

# A certificate signed by the CA; `ext` is the extension file's text.
function(certificate name subject ext)
  file(WRITE "${work}/${name}.ext" "${ext}")
  step(openssl req -newkey rsa:2048 -nodes -keyout ${name}.key -out ${name}.csr -subj ${subject})
  step(openssl x509 -req -in ${name}.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days ${days}
       -out ${name}.pem -extfile ${name}.ext)
endfunction()

step(openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days ${days}
     -subj "/CN=Tavolerina Test CA" -addext "basicConstraints=critical,CA:TRUE"
     -addext "keyUsage=critical,keyCertSign,cRLSign")
set(signing "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
certificate(server "/CN=localhost"
  "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,DNS:downloads.localhost,IP:127.0.0.1\n")
# The publisher's name is kTestPublisher of update_fixture.h.
certificate(publisher "/O=Test/CN=Tavolerina Test Publisher" "${signing}")
certificate(other "/O=Test/CN=Other Test Publisher" "${signing}")

string(REPEAT "a" 3000 filler)
file(WRITE "${work}/payload1.txt" "${filler}first payload\n")
file(WRITE "${work}/payload2.txt" "second payload\n")
step(msibuild unsigned.msi -s "Tavolerina test installer" Tavolerina "\;1033"
     "{6E1B2C3D-4F50-4A6B-8C7D-9E0F1A2B3C4D}")
step(msibuild unsigned.msi -a payload payload1.txt)
step(osslsigncode sign -certs publisher.pem -key publisher.key -in unsigned.msi -out signed.msi)
step(osslsigncode sign -certs other.pem -key other.key -in unsigned.msi -out other.msi)
# Changing a stream after signing leaves the signature over other bytes.
file(COPY_FILE "${work}/signed.msi" "${work}/tampered.msi")
step(msibuild tampered.msi -a payload payload2.txt)

file(REMOVE_RECURSE "${OUT_DIR}")
file(RENAME "${work}" "${OUT_DIR}")
file(TOUCH "${STAMP}")
