// Stands in for the page until the real one lands: shows that module scripts load.
document.getElementById('stand-in').dataset.loaded = 'yes';
