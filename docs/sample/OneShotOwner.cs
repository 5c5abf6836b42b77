// A complete one-shot owner of Dvardek in C#, on its client (clients/csharp).
//
//   OneShotOwner <Dvardek.exe> <source> <destination> <trace log>
//
// It runs Dvardek once, in a job object, to decrypt one file; the run ends
// with its answer as the exit code, and the trace log's lines say more.
// Exit code: 0 decrypted, 1 not decrypted (the answer says why),
// 2 Dvardek could not be started or did not end by itself.
//
// Builds with .NET Framework 4.5 or later ("csc OneShotOwner.cs
// DvardekClient.cs") and in a .NET 6 or later console project for Windows.
using System;
using System.IO;
using System.Text;
using Dvardek.Client;

static class OneShotOwner
{
    static int Main(string[] args)
    {
        if (args.Length != 4) {
            Console.WriteLine("usage: OneShotOwner <Dvardek.exe> <source> <destination> <trace log>");
            return 2;
        }
        if (Console.IsOutputRedirected) Console.OutputEncoding = new UTF8Encoding(false);
        string exe = args[0], source = args[1], destination = args[2], log = args[3];
        if (File.Exists(destination)) File.Delete(destination); // the overwrite flag is off: an old copy fails it

        // guide-region: oneshot-outcome
        long code;
        try {
            code = DvardekOneShot.Run(exe, source, destination, log);
        } catch (DvardekException e) {
            if (e.Reason == DvardekFailure.TimedOut && File.Exists(destination)) File.Delete(destination);
            Console.WriteLine("{0}: {1}", source, e.Message);
            return 2;
        }
        long offset = 0;
        foreach (string line in DvardekLog.ReadGained(log, ref offset)) Console.WriteLine("    log: " + line);

        // The exit code is the answer: 10 decrypted, else the reason. Any other
        // code: Dvardek did not end by itself (or predates the exit code, and
        // then ends with 0 whatever became of the file: its log says).
        if (code == DvardekContract.RequestDecrypted) {
            Console.WriteLine("{0}: decrypted", source);
            return 0;
        }
        string reason = code == DvardekContract.RequestFailed ? null : DvardekContract.AnswerName(code);
        if (reason != null) {
            Console.WriteLine("{0}: not decrypted: {1}", source, reason);
            return 1;
        }
        Console.WriteLine("{0}: Dvardek ended with exit code 0x{1:X8}", source, code);
        return 2;
        // guide-region-end
    }
}
