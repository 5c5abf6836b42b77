// A complete one-shot owner of Dvardek in C#.
//
//   OneShotOwner <Dvardek.exe> <source> <destination> <trace log>
//
// It starts Dvardek once to decrypt one file, waits for it and tells from
// its exit code and trace log whether the plain copy was written, and if not,
// why. Exit code: 0 decrypted, 1 not decrypted (the log's line says why),
// 2 Dvardek could not be started or did not end by itself.
//
// Builds as it is with .NET Framework 4.5 or later ("csc OneShotOwner.cs")
// and in a .NET 6 or later console project for Windows. A Dvardek stuck
// inside the library outlives an owner that ends before it: ResidentOwner.cs
// shows the job object that prevents that.
using System;
using System.Diagnostics;
using System.IO;
using System.Text;

static class OneShotOwner
{
    // Dvardek's wire contract (contract/WireContract.h in Dvardek's source,
    // "Wire contract" in INTEGRATION.md). These values never change.
    const int ExitNormal = 0;        // the run got through start-up, whatever became of the file
    const int ExitStartupFailed = 3; // an exception ended the run: a fault inside the library

    // The line of a one-shot run that decrypted, "decryption succeeded" in Korean
    // (in \u escapes, so that no compiler misreads this file's encoding).
    const string SuccessLine = "\uD30C\uC218DRM \uBCF5\uD638\uD654 \uC131\uACF5";

    const int ExitLimitMs = 60000; // every wait on Dvardek has a limit

    // A JSON string, as a JSON library writes it (on .NET 6 or later,
    // System.Text.Json.JsonSerializer.Serialize(text) does the same): never
    // build JSON with a format string, since every backslash of a path starts
    // an escape in JSON.
    static string JsonString(string text)
    {
        var json = new StringBuilder("\"");
        foreach (char c in text) {
            if (c == '"' || c == '\\') json.Append('\\').Append(c);
            else if (c < 0x20) json.AppendFormat("\\u{0:x4}", (int)c);
            else json.Append(c);
        }
        return json.Append('"').ToString();
    }

    // guide-region: last-line
    // The last line of the trace log without its time stamp, or null. Read
    // with FileShare.ReadWrite | FileShare.Delete, as every reader of a log
    // that Dvardek may still write must.
    static string LastLogLine(string log)
    {
        if (!File.Exists(log)) return null;
        string text;
        using (var file = new FileStream(log, FileMode.Open, FileAccess.Read, FileShare.ReadWrite | FileShare.Delete))
        using (var reader = new StreamReader(file, new UTF8Encoding(false)))
            text = reader.ReadToEnd();
        // Lines are "[yyyy-mm-dd hh:nn:ss] message\r\n".
        if (!text.EndsWith("\r\n", StringComparison.Ordinal)) return null;
        string[] lines = text.Substring(0, text.Length - 2).Split(new[] { "\r\n" }, StringSplitOptions.None);
        string line = lines[lines.Length - 1];
        return line.StartsWith("[", StringComparison.Ordinal) && line.Length > 22 ? line.Substring(22) : line;
    }
    // guide-region-end

    static int Main(string[] args)
    {
        if (args.Length != 4) {
            Console.WriteLine("usage: OneShotOwner <Dvardek.exe> <source> <destination> <trace log>");
            return 2;
        }
        if (Console.IsOutputRedirected) Console.OutputEncoding = new UTF8Encoding(false);
        string exe = args[0], source = args[1], destination = args[2];
        string log = args[3]; // ending in .log: Dvardek starts it afresh, so it is this run's alone

        // The library's overwrite flag is off: an old copy would fail the run.
        if (File.Exists(destination)) File.Delete(destination);

        // guide-region: oneshot-param
        // {"EncPath":..,"DecPath":..,"Trace":true,"TracePath":..} in UTF-8
        // without byte-order mark, in a folder of the user's local application
        // data, under a name no other start uses; no "Type": one-shot.
        string folder = Path.Combine(Environment.GetFolderPath(Environment.SpecialFolder.LocalApplicationData),
                                     "DvardekSample");
        Directory.CreateDirectory(folder);
        string paramPath = Path.Combine(folder, "fsd-" + Guid.NewGuid().ToString("N") + ".json");
        string param = "{" + JsonString("EncPath") + ":" + JsonString(source) + "," + JsonString("DecPath") + ":" +
                       JsonString(destination) + "," + JsonString("TracePath") + ":" + JsonString(log) +
                       ",\"Trace\":true}";
        using (var file = new FileStream(paramPath, FileMode.CreateNew, FileAccess.Write)) {
            byte[] bytes = new UTF8Encoding(false).GetBytes(param);
            file.Write(bytes, 0, bytes.Length);
        }
        // guide-region-end

        // guide-region: oneshot-run
        // Dvardek /p and the parameter file's full path; a wait with a limit.
        int code;
        try {
            using (Process dvardek = Process.Start(new ProcessStartInfo(exe, "/p \"" + paramPath + "\"") {
                       UseShellExecute = false })) {
                if (!dvardek.WaitForExit(ExitLimitMs)) {
                    dvardek.Kill();
                    dvardek.WaitForExit(ExitLimitMs);
                    if (File.Exists(destination)) File.Delete(destination); // perhaps a partial copy
                    Console.WriteLine("Dvardek did not end within {0} ms; ended by the owner", ExitLimitMs);
                }
                code = dvardek.ExitCode;
            }
        } catch (System.ComponentModel.Win32Exception e) {
            Console.WriteLine("Dvardek could not be started: " + e.Message);
            return 2;
        } finally {
            // Dvardek deletes the parameter file as soon as it has read it: one
            // still there was never read.
            File.Delete(paramPath);
        }
        // guide-region-end

        // guide-region: oneshot-outcome
        // 0 and the success line: decrypted. 0 and another line: that line is
        // the reason. 3: a fault inside the library, named by the last line.
        // Anything else: Dvardek did not end by itself.
        if (code != ExitNormal && code != ExitStartupFailed) {
            Console.WriteLine("{0}: Dvardek ended with exit code 0x{1:X8}", source, code);
            return 2;
        }
        string line = LastLogLine(log);
        if (line == null) {
            Console.WriteLine("{0}: not decrypted, no log line (the source is missing, or the log cannot be written)",
                              source);
            return 1;
        }
        if (code == ExitNormal && line == SuccessLine) {
            Console.WriteLine("{0}: decrypted", source);
            return 0;
        }
        Console.WriteLine("{0}: not decrypted (exit code {1}): {2}", source, code, line);
        return 1;
        // guide-region-end
    }
}
