// A complete resident owner of Dvardek in C#, on its client (clients/csharp).
//
//   ResidentOwner <Dvardek.exe> <trace log> <source> <destination> [<source> <destination> ...]
//
// It starts one resident Dvardek, has it decrypt each source to its
// destination, prints each outcome and why a file was not decrypted, and
// ends it. Exit code: 0 every file was decrypted, 1 some were not,
// 2 Dvardek could not be started or was lost during the run.
//
// Builds with .NET Framework 4.5 or later ("csc ResidentOwner.cs
// DvardekClient.cs") and in a .NET 6 or later console project for Windows.
using System;
using System.IO;
using System.Text;
using Dvardek.Client;

static class ResidentOwner
{
    static void PrintLog(DvardekResident dvardek)
    {
        foreach (string line in dvardek.ReadLogGained()) Console.WriteLine("    log: " + line);
    }

    static int Main(string[] args)
    {
        if (args.Length < 4 || args.Length % 2 != 0) {
            Console.WriteLine("usage: ResidentOwner <Dvardek.exe> <trace log> <source> <destination> " +
                              "[<source> <destination> ...]");
            return 2;
        }
        if (Console.IsOutputRedirected) Console.OutputEncoding = new UTF8Encoding(false);
        // guide-region: resident
        DvardekResident dvardek;
        try {
            dvardek = new DvardekResident(args[0], args[1]);
        } catch (DvardekException e) {
            Console.WriteLine("Dvardek could not be started: " + e.Message);
            long offset = 0;
            foreach (string line in DvardekLog.ReadGained(args[1], ref offset)) Console.WriteLine("    log: " + line);
            return 2;
        }
        using (dvardek) {
            Console.WriteLine("request kind {0} (Dvardek serves kinds up to {1})", dvardek.DecryptKind,
                              dvardek.ServedKinds);
            int failed = 0;
            for (int i = 2; i + 1 < args.Length; i += 2) {
                string source = args[i], destination = args[i + 1];
                if (File.Exists(destination)) File.Delete(destination); // the overwrite flag is off: an old copy fails it
                try {
                    long answer = dvardek.Decrypt(source, destination);
                    if (answer == DvardekContract.RequestDecrypted) {
                        Console.WriteLine("{0}: decrypted", source);
                    } else {
                        Console.WriteLine("{0}: not decrypted: {1}", source,
                                          DvardekContract.AnswerName(answer) ?? "(not an answer)");
                        ++failed;
                    }
                    PrintLog(dvardek); // a line gives the reason
                } catch (DvardekException e) {
                    if (e.Reason == DvardekFailure.ResidentDied)
                        Console.WriteLine("{0}: Dvardek ended during the request, exit code 0x{1:X8}", source,
                                          e.ExitCode);
                    else
                        Console.WriteLine("{0}: {1}", source, e.Message);
                    if (e.Reason == DvardekFailure.TimedOut && File.Exists(destination)) File.Delete(destination);
                    PrintLog(dvardek);
                    StopAndSay(dvardek);
                    return 2;
                }
            }
            StopAndSay(dvardek);
            return failed > 0 ? 1 : 0;
        }
        // guide-region-end
    }

    static void StopAndSay(DvardekResident dvardek)
    {
        try {
            Console.WriteLine("Dvardek ended with exit code {0}", dvardek.Stop());
        } catch (DvardekException e) {
            Console.WriteLine(e.Message);
        }
    }
}
