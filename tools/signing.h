// Signing installer files with osslsigncode: `saverpack sign`, and
// `saverpack build` with a [signing] section in its manifest.
#pragma once

#include <string>

struct SigningKeys {
    std::string cert;       // the certificate (PEM or DER), with its chain if any
    std::string key;        // its private key
    std::string pkcs12;     // or: a PKCS#12 file holding both (then cert and key are empty)
    std::string passwordFile;  // a file holding the key's password (osslsigncode -readpass); empty: none
    std::string passwordEnv;   // or: the environment variable holding it; empty: none
    std::string timestamp;  // an RFC 3161 timestamp server's URL, or empty
};

// Signs the installer file at input into a new file at output with
// osslsigncode, then reads output back with the archive reader: its archive
// must open before the certificate table, end where input's archive ends,
// hold the same records, and restore every entry whole. name is input as
// the user knows it, for messages. Checks first that the certificate and
// key files (or the PKCS#12 file) and the password file can be read (a
// password from the environment is put in a temporary file only this user
// can read, removed again at the end), that input is a PE file holding a glue archive,
// and that osslsigncode is installed. Throws ToolError on any failure; the
// input is never changed, and an output file left behind is the caller's
// to remove. Returns the number of records of the archive.
int SignInstallerFile(const std::string& input, const std::string& output, const SigningKeys& keys,
                      const std::string& name);
