"""Every setting of the build as the demo world sets it: bound to a peer of the world (with the
peer that gives the value), one of the world's own keys from its seed, or kept at the build's
default with the reason. bind writes the bound and seeded ones into bound/settings.ini; a
setting the build declares that this table does not name is an error of the world.
"""

BOUND = "bound"
SEEDED = "seeded"
DEFAULT = "default"

TABLE = {
    # The services double: launch server (two ports), login server and signing service,
    # log and crash service, event collector; its test CA.
    "launchServerPrimaryUrl": (BOUND, "the services double's first port"),
    "launchServerBackupUrl": (BOUND, "the services double's second port"),
    "launchServerPubKey": (BOUND, "the double's launch-server key, from its ready line"),
    "accountServerPubKey": (BOUND, "the double's account-service key, from its ready line"),
    "loginServerOrigin": (BOUND, "the services double (login server and signing service)"),
    "logServiceHost": (BOUND, "the services double (log and crash service)"),
    "eventCollectorUrl": (BOUND, "the services double (event collector)"),
    "eventUploadIvLabel": (BOUND, "the label the double is started with"),
    "serviceCaFile": (BOUND, "the double's test CA"),
    "contentCaFile": (BOUND, "the double's test CA, which signs nginx's certificate too"),
    "userIpProbeAddress": (BOUND, "an address of this machine: the probe sends nothing and stays here"),
    "latencyFallbackPort": (BOUND, "nginx's HTTPS port, the content hosts' latency probe"),
    "customerServiceHost": (BOUND, "the services double (customer-service pages and report)"),
    "customerServiceSignKey": (BOUND, "the double is started with the world's demo constant"),
    "legalPagesBaseUrl": (BOUND, "the services double (the legal pages under /static/)"),
    # The world's own keys, from its seed.
    "aesOpenApi": (SEEDED, "the shared pair: manifests, signing service, launch data"),
    "eventUploadKey": (SEEDED, "the event collector is started with it"),
    "logServiceKey": (SEEDED, "the log service is started with it"),
    "logServiceIv": (SEEDED, "the log service is started with it"),
    "loginKeyEntropy": (SEEDED, "binds the data root's login database to the world"),
    "pipe_app_id": (SEEDED, "the launcher and the world's fake game share it"),
    # Kept at the build's default.
    "contentAssetProofKey": (DEFAULT, "the built-in key signs the template's assets, as the world's generator does"),
    "local_log_key": (DEFAULT, "the local logs are read by local_log_decrypt.py with the build's key"),
    "local_log_iv": (DEFAULT, "the local logs are read by local_log_decrypt.py with the build's key"),
    "statsUploadBase": (DEFAULT, "empty: the release environment sends no download statistics"),
    "statsUploadApiKey": (DEFAULT, "no statistics upload"),
    "statsDefaultBundleName": (DEFAULT, "no statistics upload"),
    "organizationDomain": (DEFAULT, "names no peer"),
    "sevenzip_program": (DEFAULT, "the 7zz beside the program or on the search path"),
    "deviceIdIntegrityLabel": (DEFAULT, "a constant of the program, shared with no peer"),
    "deviceIdLockWaitMs": (DEFAULT, "a time limit"),
    "infoFileLockWaitMs": (DEFAULT, "a time limit"),
    "signedUrlTimeoutMs": (DEFAULT, "a time limit"),
    "gzipInflateLimitBytes": (DEFAULT, "a size limit"),
    "eventFlushIntervalMs": (DEFAULT, "a time limit"),
    "eventNetworkRefreshMs": (DEFAULT, "a time limit"),
    "eventExitUploadTimeoutMs": (DEFAULT, "a time limit"),
    "eventExitUploadJobMs": (DEFAULT, "a time limit"),
    "eventExitCacheJobMs": (DEFAULT, "a time limit"),
    "eventExitShutdownJobMs": (DEFAULT, "a time limit"),
    "eventExitWindDownMs": (DEFAULT, "a time limit"),
    "deleteSelfRetryPauseSeconds": (DEFAULT, "a time limit"),
    "deleteSelfRootPauseSeconds": (DEFAULT, "a time limit"),
    "monitorArmIntervalMs": (DEFAULT, "a time limit"),
    "monitorRecheckIntervalMs": (DEFAULT, "a time limit"),
    "monitorFinalDelayMs": (DEFAULT, "a time limit"),
    "monitorFinalWaitMs": (DEFAULT, "a time limit"),
    "monitorHardQuitMs": (DEFAULT, "a time limit"),
}


def check(values):
    """Refuses a value for a setting the table does not bind or seed."""
    for name in values:
        kind = TABLE.get(name, (None,))[0]
        if kind not in (BOUND, SEEDED):
            raise ValueError("the world sets %s, which its settings table does not bind" % name)
